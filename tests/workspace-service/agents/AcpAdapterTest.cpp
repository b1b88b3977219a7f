#include "tests/workspace-service/agents/AdapterTesting.h"
#include "tests/workspace-service/agents/Transcript.h"
#include "workspace-service/agents/AcpAdapter.h"
#include "workspace-service/agents/JsonLine.h"

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;

Json rpcResult(int id, Json result)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json update(Json body)
{
    return {{"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", {{"sessionId", "sess_abc"}, {"update", std::move(body)}}}};
}

// Through initialize and session/new, with the first prompt sent.
AdapterOutput openSession(AcpAdapter &adapter, RunSetup setup = runSetup(Agent::gemini))
{
    adapter.start(setup);
    AdapterOutput out = feed(adapter, {rpcResult(0, {{"protocolVersion", 1}, {"agentCapabilities", {{"loadSession", true}}}})});
    out.append(feed(adapter, {rpcResult(1, {{"sessionId", "sess_abc"}})}));
    return out;
}

TEST(AcpAdapter, WithoutAKeyGeminiRefusesTheSessionAndTheRunFailsWithItsWords)
{
    const Transcript real = loadTranscript("gemini-no-auth.transcript");
    AcpAdapter adapter;
    RunSetup setup = runSetup(Agent::gemini);
    setup.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "secret-token"};
    const ProcessLaunch launch = adapter.start(setup);
    Json init = Json::parse(real.sent.at(0));
    EXPECT_EQ(Json::parse(launch.stdinLines.at(0)), init);

    const auto answered = adapter.onBytes(real.received.at(0) + "\n");
    const Json sessionNew = written(answered);
    EXPECT_EQ(sessionNew["method"], "session/new");
    EXPECT_EQ(sessionNew["params"]["cwd"], "/work/project");
    EXPECT_EQ(sessionNew["params"]["mcpServers"],
              (Json::array({{{"type", "http"}, {"name", "quillmere"}, {"url", "http://127.0.0.1:4100/mcp"},
                             {"headers", {{{"name", "Authorization"}, {"value", "Bearer secret-token"}}}}}})));

    const auto refused = adapter.onBytes(real.received.at(1) + "\n");
    const auto states = signalsOf<StateSignal>(refused);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].phase, RunPhase::failed);
    EXPECT_EQ(states[0].text, "Gemini API key is missing or not configured.");
    EXPECT_TRUE(refused.closeInput);
    const auto exit = std::get<ExitSignal>(adapter.onExit({.code = 0, .crashed = false, .stderrTail = {}}).runSignals[0]);
    EXPECT_TRUE(exit.failed);
    EXPECT_EQ(exit.message, "Gemini API key is missing or not configured.");
}

TEST(AcpAdapter, CommandLinePerPermissionModeAndAnotherAgentsOwnArguments)
{
    const struct
    {
        AgentPermission permission;
        const char *mode;
    } cases[] = {{AgentPermission::automatic, "auto_edit"}, {AgentPermission::manual, "default"}, {AgentPermission::fullAccess, "yolo"}};
    for (const auto &c : cases) {
        AcpAdapter adapter;
        RunSetup setup = runSetup(Agent::gemini);
        setup.permission = c.permission;
        setup.model = "gemini-2.5-pro";
        setup.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "secret-token"};
        const auto launch = adapter.start(setup);
        EXPECT_EQ(launch.program, "gemini");
        EXPECT_EQ(launch.arguments, (std::vector<std::string>{"--acp", "--skip-trust", "--approval-mode", c.mode, "--model=gemini-2.5-pro"}));
        // Without a terminal of its own, Gemini hands a command's output on.
        EXPECT_EQ(launch.environment, (std::map<std::string, std::string>{{"GEMINI_PTY_INFO", "child_process"}}));
    }
    AcpAdapter other;
    RunSetup setup = runSetup(Agent::gemini);
    setup.executable = "/opt/agy/agy_acp_server.par";
    setup.arguments = std::vector<std::string>{"--uid="};
    const auto launch = other.start(setup);
    EXPECT_EQ(launch.program, "/opt/agy/agy_acp_server.par");
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"--uid="}));
    EXPECT_TRUE(launch.environment.empty());
}

// Recorded from the pinned Gemini CLI against a scripted model on loopback:
// it asks without an earlier tool row, the whole change inside the request.
TEST(AcpAdapter, GeminisOwnRequestsShowWhatTheyAllow)
{
    const struct
    {
        const char *transcript;
        const char *title;
        const char *details;
    } cases[] = {
        {"gemini-write-approval.transcript", "Writing to hello.txt",
         "/var/tmp/w1/hello.txt\n@@ -0,0 +1,1 @@\n+Hello from the scripted model.\n"},
        {"gemini-edit-approval.transcript", "notes.txt: line 15 => line fifteen",
         "/var/tmp/w1/notes.txt\n@@ -12,7 +12,7 @@\n line 12\n line 13\n line 14\n-line 15\n+line fifteen\n"
         " line 16\n line 17\n line 18\n"},
        {"gemini-shell-output.transcript", "touch made-by-shell.txt && echo made it",
         "touch made-by-shell.txt && echo made it\n\n[current working directory /var/tmp/w1] (Make a file)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transcript);
        const Transcript real = loadTranscript(c.transcript);
        AcpAdapter adapter;
        RunSetup setup = runSetup(Agent::gemini);
        setup.cwd = "/var/tmp/w1";
        setup.prompt = Json::parse(real.sent.at(2))["params"]["prompt"][0]["text"];
        EXPECT_EQ(Json::parse(adapter.start(setup).stdinLines.at(0)), Json::parse(real.sent.at(0)));
        std::vector<ApprovalSignal> approvals;
        AdapterOutput all;
        for (const auto &line : real.received) {
            AdapterOutput out = adapter.onBytes(line + "\n");
            for (const auto &approval : signalsOf<ApprovalSignal>(out)) {
                approvals.push_back(approval);
                // The answer is the line the recording sent.
                EXPECT_EQ(Json::parse(adapter.answer(approval.requestId, {.allow = true, .answers = {}}).writes.at(0)),
                          Json::parse(real.sent.at(3)));
            }
            all.append(std::move(out));
        }
        ASSERT_EQ(approvals.size(), 1u);
        EXPECT_EQ(approvals[0].title, c.title);
        EXPECT_EQ(approvals[0].details, c.details);
        EXPECT_TRUE(approvals[0].canApprove);
        EXPECT_EQ(signalsOf<StateSignal>(all).back().phase, RunPhase::turnEnded);
    }
}

// The row of a finished edit shows the change, and a command's row its output.
TEST(AcpAdapter, FinishedToolsShowTheChangeAndTheOutput)
{
    const Transcript edit = loadTranscript("gemini-edit-approval.transcript");
    AcpAdapter editing;
    editing.start(runSetup(Agent::gemini));
    const auto edited = signalsOf<ToolSignal>(editing.onBytes(edit.receivedBytes()));
    ASSERT_FALSE(edited.empty());
    EXPECT_EQ(edited.back().status, ToolStatus::completed);
    EXPECT_TRUE(edited.back().text.starts_with("/var/tmp/w1/notes.txt\n@@ -12,7 +12,7 @@\n line 12\n"));

    const Transcript shell = loadTranscript("gemini-shell-output.transcript");
    AcpAdapter running;
    running.start(runSetup(Agent::gemini));
    const auto outputs = signalsOf<OutputSignal>(running.onBytes(shell.receivedBytes()));
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back().command, "touch made-by-shell.txt && echo made it");
    EXPECT_EQ(outputs.back().output, "made it");
    EXPECT_EQ(outputs.back().status, ToolStatus::completed);
}

TEST(AcpAdapter, ResumeLoadsTheSessionAndSkipsItsReplay)
{
    AcpAdapter adapter;
    RunSetup setup = runSetup(Agent::gemini);
    setup.resumeThreadId = "sess_old";
    adapter.start(setup);
    const auto load = feed(adapter, {rpcResult(0, {{"agentCapabilities", {{"loadSession", true}}}})});
    EXPECT_EQ(written(load)["method"], "session/load");
    EXPECT_EQ(written(load)["params"]["sessionId"], "sess_old");
    const auto replay = feed(adapter, {update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "old"}}}})});
    EXPECT_TRUE(replay.runSignals.empty());
    const auto loaded = feed(adapter, {rpcResult(1, nullptr)});
    EXPECT_EQ(signalsOf<ThreadIdSignal>(loaded).at(0).threadId, "sess_old");
    EXPECT_EQ(written(loaded)["method"], "session/prompt");
}

TEST(AcpAdapter, PermissionRequestsRoundTripDownToTheLine)
{
    const Json options = Json::array({{{"optionId", "proceed_always"}, {"name", "Allow for this session"}, {"kind", "allow_always"}},
                                       {{"optionId", "proceed_once"}, {"name", "Allow once"}, {"kind", "allow_once"}},
                                       {{"optionId", "cancel"}, {"name", "Reject"}, {"kind", "reject_once"}}});
    const Json request{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "session/request_permission"},
                       {"params", {{"sessionId", "sess_abc"},
                                   {"toolCall", {{"toolCallId", "call_1"}, {"title", "npm test"}, {"kind", "execute"}}},
                                   {"options", options}}}};
    const struct
    {
        bool allow;
        const char *line;
    } cases[] = {
        {true, R"({"id":5,"jsonrpc":"2.0","result":{"outcome":{"optionId":"proceed_once","outcome":"selected"}}})"},
        {false, R"({"id":5,"jsonrpc":"2.0","result":{"outcome":{"optionId":"cancel","outcome":"selected"}}})"},
    };
    for (const auto &c : cases) {
        AcpAdapter adapter;
        openSession(adapter);
        const auto approval = signalsOf<ApprovalSignal>(feed(adapter, {request})).at(0);
        EXPECT_EQ(approval.requestId, "5");
        EXPECT_EQ(approval.title, "npm test");
        EXPECT_TRUE(approval.canApprove);
        EXPECT_EQ(adapter.answer("5", {.allow = c.allow, .answers = {}}).writes, (std::vector<std::string>{c.line}));
    }
    AcpAdapter cancelled;
    openSession(cancelled);
    feed(cancelled, {request});
    const auto out = cancelled.interrupt();
    EXPECT_EQ(out.writes, (std::vector<std::string>{
        R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"sess_abc"}})",
        R"({"id":5,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})"}));
    const auto end = feed(cancelled, {rpcResult(2, {{"stopReason", "cancelled"}})});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::interrupted);
}

// A request that brings only its raw input, after a row that showed that
// input as JSON: the request reads as text, not as the row's JSON.
TEST(AcpAdapter, ARequestWithOnlyItsRawInputReadsAsText)
{
    const Json input{{"file_path", "/w/notes.txt"}, {"old_string", "line 15"}, {"new_string", "line fifteen"}};
    AcpAdapter adapter;
    openSession(adapter);
    const auto rows = signalsOf<ToolSignal>(feed(adapter, {update({{"sessionUpdate", "tool_call"},
                                                                   {"toolCallId", "call_2"},
                                                                   {"title", "Edit notes.txt"},
                                                                   {"kind", "edit"},
                                                                   {"status", "pending"},
                                                                   {"rawInput", input}})}));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(Json::parse(rows[0].text), input) << "the row keeps the input as it came";
    const Json request{{"jsonrpc", "2.0"},
                       {"id", 6},
                       {"method", "session/request_permission"},
                       {"params",
                        {{"sessionId", "sess_abc"},
                         {"toolCall", {{"toolCallId", "call_2"}, {"rawInput", input}}},
                         {"options", Json::array({{{"optionId", "ok"}, {"name", "Allow"}, {"kind", "allow_once"}}})}}}};
    const auto approval = signalsOf<ApprovalSignal>(feed(adapter, {request})).at(0);
    EXPECT_EQ(approval.details, "File path: /w/notes.txt\n\n-line 15\n+line fifteen");
}

TEST(AcpAdapter, AMessageWaitsForThePromptToReturn)
{
    AcpAdapter adapter;
    const auto opened = openSession(adapter);
    EXPECT_EQ(written(opened, 1)["params"]["prompt"][0]["text"], "Fix the failing test");
    const auto held = adapter.send("c1", "Also the docs");
    EXPECT_TRUE(held.writes.empty()); // a second prompt would cancel the running one
    const auto next = feed(adapter, {rpcResult(2, {{"stopReason", "end_turn"}})});
    EXPECT_EQ(written(next)["params"]["prompt"][0]["text"], "Also the docs");
    EXPECT_EQ(signalsOf<DeliverySignal>(next), (std::vector<DeliverySignal>{{"c1", "delivered"}}));
    EXPECT_TRUE(signalsOf<StateSignal>(next).empty());
    const auto end = feed(adapter, {rpcResult(3, {{"stopReason", "end_turn"},
                                                  {"_meta", {{"quota", {{"token_count", {{"input_tokens", 2800}, {"output_tokens", 200}}}}}}}})});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::turnEnded);
    EXPECT_EQ(signalsOf<UsageSignal>(end).at(0).usage,
              (AgentRun::Usage{AgentRun::Usage::Scope::reported, 2800, 200, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(AcpAdapter, UpdatesBecomeRowsThatAToolCallSeparates)
{
    AcpAdapter adapter;
    openSession(adapter);
    const auto out = feed(adapter, {
        update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "Running "}}}}),
        update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "the tests."}}}}),
        update({{"sessionUpdate", "tool_call"}, {"toolCallId", "call_1"}, {"title", "npm test"}, {"kind", "execute"}, {"status", "pending"}}),
        update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "call_1"}, {"status", "completed"},
                {"content", {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "5 passing"}}}}}}}),
        update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "Done."}}}}),
        update({{"sessionUpdate", "usage_update"}, {"used", 5000}, {"size", 100000}, {"cost", {{"amount", 0.5}, {"currency", "USD"}}}}),
    });
    // The chunks of one read make one report of their row.
    const auto messages = signalsOf<MessageSignal>(out);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Running the tests.");
    EXPECT_EQ(messages[1].text, "Done.");
    EXPECT_NE(messages[0].id, messages[1].id);
    const auto outputs = signalsOf<OutputSignal>(out);
    EXPECT_EQ(outputs.back(), (OutputSignal{"call_1", "npm test", "5 passing", std::nullopt, ToolStatus::completed, std::nullopt}));
    EXPECT_EQ(signalsOf<UsageSignal>(out).at(0).usage,
              (AgentRun::Usage{AgentRun::Usage::Scope::reported, std::nullopt, std::nullopt, 100000, 5000, 0.5}));
}

TEST(AcpAdapter, AFloodOfChunksKeepsTheNewestTextAndReportsItOncePerRead)
{
    AcpAdapter adapter;
    openSession(adapter);
    const auto chunk = [](const std::string &kind, const std::string &text) {
        return update({{"sessionUpdate", kind}, {"content", {{"type", "text"}, {"text", text}}}});
    };
    std::vector<Json> flood{chunk("agent_thought_chunk", "Thinking it over."), chunk("agent_message_chunk", "First words. ")};
    for (int i = 0; i < 2000; ++i)
        flood.push_back(chunk("agent_message_chunk", "and then part " + std::to_string(i) + std::string(200, '.')));
    flood.push_back(chunk("agent_message_chunk", "the end."));
    const auto out = feed(adapter, flood);
    ASSERT_EQ(out.runSignals.size(), 2u);
    EXPECT_EQ(std::get<ToolSignal>(out.runSignals[0]).text, "Thinking it over.");
    const auto &message = std::get<MessageSignal>(out.runSignals[1]);
    EXPECT_LE(message.text.size(), kMaxRowText);
    EXPECT_TRUE(message.text.starts_with("…"));
    EXPECT_TRUE(message.text.ends_with("the end."));
}

// Each reply streams into a row of its own, its text its own chunks alone.
TEST(AcpAdapter, RepliesWithTheirOwnIdsKeepTheirOwnTexts)
{
    AcpAdapter adapter;
    openSession(adapter);
    const auto chunk = [](const char *messageId, const char *text) {
        return update({{"sessionUpdate", "agent_message_chunk"},
                       {"messageId", messageId},
                       {"content", {{"type", "text"}, {"text", text}}}});
    };
    const auto messages = signalsOf<MessageSignal>(
        feed(adapter, {chunk("m1", "First "), chunk("m1", "reply."), chunk("m2", "Second reply.")}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (MessageSignal{"m1", "First reply.", false, std::nullopt}));
    EXPECT_EQ(messages[1], (MessageSignal{"m2", "Second reply.", false, std::nullopt}));
}

// An update or notification of a kind this adapter does not know changes nothing.
TEST(AcpAdapter, UpdatesOfAnUnknownKindChangeNothing)
{
    AcpAdapter adapter;
    openSession(adapter);
    const auto out = feed(adapter, {update({{"sessionUpdate", "vendor_specific_news"}}),
                                    {{"jsonrpc", "2.0"}, {"method", "_vendor/ping"}, {"params", Json::object()}}});
    EXPECT_TRUE(out.runSignals.empty());
    EXPECT_TRUE(out.writes.empty());
}

} // namespace
} // namespace quillmere::agents
