#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/LineFramer.h"

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using Line = LineFramer::Line;

TEST(LineFramer, CutsChunksIntoLines)
{
    const struct
    {
        const char *why;
        std::vector<std::string> chunks;
        std::vector<Line> lines;
    } cases[] = {
        {"a line split across reads", {"{\"a\":", "1}\n"}, {{"{\"a\":1}", false}}},
        {"two lines in one read", {"a\nb\n"}, {{"a", false}, {"b", false}}},
        {"a UTF-8 sequence split between reads", {"\"\xE2\x82", "\xAC\"\n"}, {{"\"\xE2\x82\xAC\"", false}}},
        {"CRLF and blank lines", {"a\r\n\r\n  \nb\r\n"}, {{"a", false}, {"b", false}}},
        {"an unfinished line waits", {"abc"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        LineFramer framer(100);
        std::vector<Line> got;
        for (const auto &chunk : c.chunks)
            for (auto &line : framer.append(chunk))
                got.push_back(line);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(LineFramer, ReportsAnOverLongLineOnceAndResumesAfterIt)
{
    LineFramer framer(8);
    auto lines = framer.append("0123");
    EXPECT_TRUE(lines.empty());
    lines = framer.append("456789");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].tooLong);
    EXPECT_TRUE(framer.append("more of the same line").empty()); // dropped, not kept
    lines = framer.append("...\nok\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{"ok", false}));
}

TEST(LineFramer, HandsUpAnUnfinishedLastLineAtTheEnd)
{
    LineFramer framer(100);
    framer.append("{\"type\":\"result\"}\n{\"trunc");
    const auto tail = framer.finish();
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].text, "{\"trunc");
    EXPECT_TRUE(framer.finish().empty());
}

TEST(AgentAdapter, AnOverLongLineFailsTheRunWithoutReadingFurther)
{
    for (Agent agent : kAllAgents) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(agent)));
        auto adapter = makeAdapter(agent);
        const auto out = adapter->onBytes(std::string(kMaxLineBytes + 1, 'x'));
        ASSERT_EQ(out.runSignals.size(), 1u);
        const auto *error = std::get_if<ErrorSignal>(&out.runSignals[0]);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->fatal);
        EXPECT_NE(error->message.find("longer than 8 MiB"), std::string::npos);
        EXPECT_TRUE(adapter->onBytes("\n{\"type\":\"result\"}\n").runSignals.empty());
        const auto exit = adapter->onExit(ProcessExit{.code = 0, .crashed = false, .stderrTail = {}});
        EXPECT_TRUE(std::get<ExitSignal>(exit.runSignals.at(0)).failed);
    }
}

TEST(AgentAdapter, GarbageFailsTheRunAndAnExitMidTurnSaysSo)
{
    for (Agent agent : kAllAgents) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(agent)));
        auto adapter = makeAdapter(agent);
        adapter->start(RunSetup{.agent = agent, .executable = {}, .arguments = std::nullopt, .cwd = "/w",
                               .prompt = "hi", .model = std::nullopt, .effort = std::nullopt,
                               .permission = AgentPermission::manual, .mcp = std::nullopt,
                               .resumeThreadId = std::nullopt, .runFolder = "/r"});
        const auto out = adapter->onBytes("Segmentation fault\xFF\n");
        const auto *error = std::get_if<ErrorSignal>(&out.runSignals.back());
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->fatal);
        EXPECT_NE(error->message.find("isn’t part of its protocol"), std::string::npos);

        auto fresh = makeAdapter(agent);
        fresh->start(RunSetup{.agent = agent, .executable = {}, .arguments = std::nullopt, .cwd = "/w",
                             .prompt = "hi", .model = std::nullopt, .effort = std::nullopt,
                             .permission = AgentPermission::manual, .mcp = std::nullopt,
                             .resumeThreadId = std::nullopt, .runFolder = "/r"});
        const auto exit = std::get<ExitSignal>(
            fresh->onExit(ProcessExit{.code = 11, .crashed = true, .stderrTail = "boom"}).runSignals.at(0));
        EXPECT_TRUE(exit.failed);
        EXPECT_NE(exit.message.find("was ended by signal 11 before it finished its turn."), std::string::npos);
        EXPECT_NE(exit.message.find("boom"), std::string::npos);
    }
}

TEST(AgentAdapter, FieldsOfUnexpectedTypesNeverThrowOutOfTheAdapter)
{
    const char *lines[] = {
        R"({"type":"assistant","message":{"content":"text","usage":[]}})",
        R"({"type":"result","usage":5,"modelUsage":[1],"is_error":"yes"})",
        R"({"type":"control_request","request_id":7,"request":[]})",
        R"({"id":0,"result":[]})",
        R"({"id":2,"result":{"thread":"t"}})",
        R"({"method":"turn/completed","params":[1]})",
        R"({"method":"item/completed","params":{"item":{"type":"agentMessage","text":5}}})",
        R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":1}}})",
        R"({"jsonrpc":"2.0","id":9,"method":"session/request_permission","params":{"toolCall":5,"options":{}}})",
    };
    for (Agent agent : kAllAgents)
        for (const char *line : lines) {
            SCOPED_TRACE(std::string(pairwell::json::textOf(agent)) + " " + line);
            auto adapter = makeAdapter(agent);
            adapter->start(RunSetup{.agent = agent, .executable = {}, .arguments = std::nullopt, .cwd = "/w",
                                   .prompt = "hi", .model = std::nullopt, .effort = std::nullopt,
                                   .permission = AgentPermission::manual, .mcp = std::nullopt,
                                   .resumeThreadId = std::nullopt, .runFolder = "/r"});
            AdapterOutput out;
            EXPECT_NO_THROW(out = adapter->onBytes(std::string(line) + "\n"));
            for (const auto &s : out.runSignals) {
                if (const auto *error = std::get_if<ErrorSignal>(&s)) {
                    EXPECT_TRUE(error->fatal);
                }
            }
        }
}

} // namespace
} // namespace quillmere::agents
