#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/JsonLine.h"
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

// Valid JSON that nlohmann refuses: what Node writes for half an emoji, and
// numbers no double holds. Nesting past the limit is refused before parsing.
TEST(AgentLines, ReadValidJsonTheParserRefusesAndRefuseDeepNesting)
{
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const struct
    {
        const char *why;
        std::string line;
        std::optional<Json> read;
    } cases[] = {
        {"a lone high surrogate", R"({"t":"half \ud83d"})", Json{{"t", "half \xEF\xBF\xBD"}}},
        {"a lone low surrogate", R"({"t":"a\uDE00b"})", Json{{"t", "a\xEF\xBF\xBD" "b"}}},
        {"a pair stays whole", R"({"t":"\ud83d\ude00"})", Json{{"t", "\xF0\x9F\x98\x80"}}},
        {"a high surrogate before a letter", R"({"t":"\ud83d\u0041"})", Json{{"t", "\xEF\xBF\xBD" "A"}}},
        {"a high surrogate before a pair", R"({"t":"\ud83d\ud83d\ude00"})",
         Json{{"t", "\xEF\xBF\xBD\xF0\x9F\x98\x80"}}},
        {"an escaped backslash is no escape", R"({"t":"\\ud83d"})", Json{{"t", "\\ud83d"}}},
        {"a number past the largest double", R"({"n":1e400,"m":2})", Json{{"n", nullptr}, {"m", 2}}},
        {"negative, in an array", R"({"n":[-1E+309,1e308]})", Json{{"n", {nullptr, 1e308}}}},
        {"four hundred digits", R"({"n":1)" + std::string(400, '0') + "}", Json{{"n", nullptr}}},
        {"a number too small is zero", R"({"n":1e-400})", Json{{"n", 0.0}}},
        {"a number in a string is text", R"({"s":"1e400 \ud83d"})", Json{{"s", "1e400 \xEF\xBF\xBD"}}},
        {"64 levels", R"({"a":)" + std::string(63, '[') + std::string(63, ']') + "}", Json::parse(R"({"a":)" + std::string(63, '[') + std::string(63, ']') + "}")},
        {"65 levels", R"({"a":)" + deep + "}", std::nullopt},
        {"brackets in strings do not count", R"({"a":")" + deep + deep + R"("})", Json{{"a", deep + deep}}},
        {"not JSON", R"({"n":-})", std::nullopt},
        {"not an object", "[1]", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parseObject(c.line), c.read);
    }
}

TEST(AgentAdapter, ALineNestedTooDeepEndsTheRunWithASentence)
{
    // 100,000 levels: deep enough to overflow the stack of any recursive copy.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::pair<Agent, std::string> cases[] = {
        {Agent::claude, R"({"type":"assistant","message":{"id":"m","content":[{"type":"tool_use","id":"t","name":"X","input":{"a":)"
                            + deep + "}}]}}"},
        {Agent::codex, R"({"method":"item/started","params":{"item":{"type":"mcpToolCall","id":"i","arguments":)" + deep
                           + "}}}"},
        {Agent::gemini, R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"tool_call","toolCallId":"t","rawInput":)"
                            + deep + "}}}"},
    };
    for (const auto &[agent, line] : cases) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(agent)));
        auto adapter = makeAdapter(agent);
        const auto out = adapter->onBytes(line + "\n");
        const auto *error = std::get_if<ErrorSignal>(&out.runSignals.back());
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->fatal);
        EXPECT_NE(error->message.find("wrote a line nested deeper than 64 levels, so the run was stopped."),
                  std::string::npos)
            << error->message;
        EXPECT_TRUE(std::get<ExitSignal>(adapter->onExit({.code = 0, .crashed = false, .stderrTail = {}}).runSignals.at(0)).failed);
    }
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
                               .resumeThreadId = std::nullopt, .runFolder = "/r", .asRoot = false});
        const auto out = adapter->onBytes("Segmentation fault\xFF\n");
        const auto *error = std::get_if<ErrorSignal>(&out.runSignals.back());
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->fatal);
        EXPECT_NE(error->message.find("isn’t part of its protocol"), std::string::npos);

        auto fresh = makeAdapter(agent);
        fresh->start(RunSetup{.agent = agent, .executable = {}, .arguments = std::nullopt, .cwd = "/w",
                             .prompt = "hi", .model = std::nullopt, .effort = std::nullopt,
                             .permission = AgentPermission::manual, .mcp = std::nullopt,
                             .resumeThreadId = std::nullopt, .runFolder = "/r", .asRoot = false});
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
                                   .resumeThreadId = std::nullopt, .runFolder = "/r", .asRoot = false});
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
