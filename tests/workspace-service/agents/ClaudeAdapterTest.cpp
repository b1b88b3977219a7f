#include "tests/workspace-service/agents/AdapterTesting.h"
#include "tests/workspace-service/agents/Transcript.h"
#include "workspace-service/agents/ClaudeAdapter.h"

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;

TEST(ClaudeAdapter, BuildsItsCommandPerPermissionModeAndResume)
{
    const struct
    {
        AgentPermission permission;
        std::optional<std::string> resume;
        const char *mode;
    } cases[] = {
        {AgentPermission::automatic, std::nullopt, "auto"},
        {AgentPermission::manual, "5a1e-thread", "manual"},
        {AgentPermission::fullAccess, std::nullopt, "bypassPermissions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ClaudeAdapter adapter;
        RunSetup setup = runSetup(Agent::claude);
        setup.permission = c.permission;
        setup.resumeThreadId = c.resume;
        setup.model = "sonnet";
        setup.effort = "high";
        setup.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "secret-token"};
        const ProcessLaunch launch = adapter.start(setup);
        EXPECT_EQ(launch.program, "claude");
        EXPECT_EQ(launch.workingDirectory, "/work/project");
        const std::vector<std::string> head(launch.arguments.begin(), launch.arguments.begin() + 8);
        EXPECT_EQ(head, (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format",
                                                  "stream-json", "--verbose", "--permission-prompt-tool", "stdio"}));
        const auto mode = std::find(launch.arguments.begin(), launch.arguments.end(), "--permission-mode");
        ASSERT_NE(mode, launch.arguments.end());
        EXPECT_EQ(*(mode + 1), c.mode);
        EXPECT_EQ(contains(launch.arguments, "--resume=5a1e-thread"), c.resume.has_value());
        EXPECT_TRUE(contains(launch.arguments, "/profile/runs/r1/mcp-config.json"));
        for (const auto &arg : launch.arguments)
            EXPECT_EQ(arg.find("secret-token"), std::string::npos) << arg;
        ASSERT_EQ(launch.files.size(), 1u);
        EXPECT_NE(launch.files[0].contents.find("Bearer secret-token"), std::string::npos);
        // initialize first, then the prompt as a user message
        ASSERT_EQ(launch.stdinLines.size(), 2u);
        EXPECT_EQ(Json::parse(launch.stdinLines[0])["request"]["subtype"], "initialize");
        EXPECT_EQ(Json::parse(launch.stdinLines[1])["message"]["content"], "Fix the failing test");
    }
}

TEST(ClaudeAdapter, NotLoggedInFailsTheRunWithClaudesOwnWords)
{
    const Transcript real = loadTranscript("claude-not-logged-in.transcript");
    ClaudeAdapter adapter;
    const ProcessLaunch launch = adapter.start(runSetup(Agent::claude));
    EXPECT_EQ(Json::parse(launch.stdinLines[0]), Json::parse(real.sent[0]));

    const AdapterOutput out = adapter.onBytes(real.receivedBytes());
    const auto threads = signalsOf<ThreadIdSignal>(out);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads[0].threadId.empty());
    const auto states = signalsOf<StateSignal>(out);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].phase, RunPhase::started);
    EXPECT_EQ(states[1].phase, RunPhase::failed);
    EXPECT_EQ(states[1].text, "Not logged in · Please run /login");
    EXPECT_TRUE(out.closeInput);
    const auto models = signalsOf<ModelsSignal>(out);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].models.at(0).id, "default");
    EXPECT_EQ(models[0].models.at(0).efforts, (std::vector<std::string>{"low", "medium", "high", "xhigh", "max"}));

    const auto exit = std::get<ExitSignal>(adapter.onExit(ProcessExit{.code = 1, .crashed = false, .stderrTail = {}}).runSignals[0]);
    EXPECT_TRUE(exit.failed);
    EXPECT_EQ(exit.message, "Not logged in · Please run /login");
}

Json canUseTool(const std::string &id, const std::string &tool, const Json &input)
{
    return {{"type", "control_request"},
            {"request_id", id},
            {"request", {{"subtype", "can_use_tool"}, {"tool_name", tool}, {"input", input}, {"tool_use_id", "toolu_01"}}}};
}

TEST(ClaudeAdapter, ApprovalsAnswerWithTheOriginalInputDownToTheLine)
{
    const Json input{{"command", "npm test"}, {"description", "Run tests"}};
    const struct
    {
        bool allow;
        const char *line;
    } cases[] = {
        {true, R"({"response":{"request_id":"req_7","response":{"behavior":"allow","updatedInput":{"command":"npm test","description":"Run tests"}},"subtype":"success"},"type":"control_response"})"},
        {false, R"({"response":{"request_id":"req_7","response":{"behavior":"deny","message":"The user declined this action."},"subtype":"success"},"type":"control_response"})"},
    };
    for (const auto &c : cases) {
        ClaudeAdapter adapter;
        adapter.start(runSetup(Agent::claude));
        const auto out = feed(adapter, {canUseTool("req_7", "Bash", input)});
        const auto approvals = signalsOf<ApprovalSignal>(out);
        ASSERT_EQ(approvals.size(), 1u);
        EXPECT_EQ(approvals[0].requestId, "req_7");
        EXPECT_EQ(approvals[0].title, "Allow Bash?");
        EXPECT_NE(approvals[0].details.find("npm test"), std::string::npos);
        EXPECT_EQ(approvals[0].input, input);
        const auto answered = adapter.answer("req_7", ApprovalAnswer{.allow = c.allow, .answers = {}});
        ASSERT_EQ(answered.writes.size(), 1u);
        EXPECT_EQ(answered.writes[0], c.line);
        EXPECT_THROW(adapter.answer("req_7", ApprovalAnswer{.allow = true, .answers = {}}), AdapterError);
    }
}

// A request's details are text for a person: no JSON marks, no "\n" for a
// line break, an edit as the lines it changes.
TEST(ClaudeAdapter, ARequestsDetailsReadAsItsFieldsAndTheirLines)
{
    const struct
    {
        const char *tool;
        Json input;
        const char *details;
    } cases[] = {
        {"Bash",
         {{"command", "npm test --workspaces"},
          {"description", "Run the project's test suite\nin every package"},
          {"timeout", 120000}},
         "$ npm test --workspaces\nTimeout: 120000\n\nDescription:\nRun the project's test suite\nin every package"},
        {"Write",
         {{"file_path", "/w/notes.md"}, {"content", "# Notes\n\nFirst \"quoted\" line\n"}},
         "File path: /w/notes.md\n\nContent:\n# Notes\n\nFirst \"quoted\" line"},
        {"Edit",
         {{"file_path", "/w/a.cpp"},
          {"old_string", "int x = 1;\nint y = 2;"},
          {"new_string", "int x = 3;"},
          {"replace_all", false}},
         "File path: /w/a.cpp\nReplace all: false\n\n-int x = 1;\n-int y = 2;\n+int x = 3;"},
        {"mcp__tracker__search",
         {{"dryRun", true},
          {"query", {{"terms", {"login", "sign in"}}, {"limit", 5}, {"note", "first\nsecond"}}},
          {"skip", nullptr}},
         "Dry run: true\n\nQuery:\n  Limit: 5\n  Terms: login, sign in\n  Note:\n    first\n    second"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        ClaudeAdapter adapter;
        adapter.start(runSetup(Agent::claude));
        const auto approvals = signalsOf<ApprovalSignal>(feed(adapter, {canUseTool("req_1", c.tool, c.input)}));
        ASSERT_EQ(approvals.size(), 1u);
        EXPECT_EQ(approvals[0].details, c.details);
        EXPECT_EQ(approvals[0].input, c.input) << "the agent is answered with its own input";
    }

    // However large or deeply nested, the details stay within their cap.
    Json deep = "end";
    for (int level = 0; level < 50; ++level)
        deep = Json{{"level", deep}, {"words", Json::array({std::string(2000, 'w'), std::string(2000, 'x')})}};
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto approvals = signalsOf<ApprovalSignal>(feed(adapter, {canUseTool("req_2", "Deep", deep)}));
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_LE(approvals[0].details.size(), kMaxRequestText + std::string_view("…").size());
}

TEST(ClaudeAdapter, AWithdrawnRequestCanNoLongerBeAnswered)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    feed(adapter, {canUseTool("req_8", "Edit", {{"file_path", "a.cpp"}})});
    const auto out = feed(adapter, {{{"type", "control_cancel_request"}, {"request_id", "req_8"}}});
    EXPECT_EQ(signalsOf<RequestClearedSignal>(out), (std::vector<RequestClearedSignal>{{"req_8"}}));
    EXPECT_THROW(adapter.answer("req_8", ApprovalAnswer{.allow = true, .answers = {}}), AdapterError);
}

// Claude's request ids are text, but an answer must carry whatever came.
TEST(ClaudeAdapter, ARequestIdThatIsNotTextIsEchoedAsItCame)
{
    const Json ids[] = {7, 7.5, Json::array({"a"}), nullptr};
    for (const Json &id : ids) {
        SCOPED_TRACE(id.dump());
        ClaudeAdapter adapter;
        adapter.start(runSetup(Agent::claude));
        Json request = canUseTool("x", "Bash", {{"command", "ls"}});
        request["request_id"] = id;
        const auto approval = signalsOf<ApprovalSignal>(feed(adapter, {request})).at(0);
        EXPECT_EQ(written(adapter.answer(approval.requestId, {.allow = false, .answers = {}}))["response"]["request_id"],
                  id);

        request["request"]["subtype"] = "hook_callback";
        EXPECT_EQ(written(feed(adapter, {request}))["response"]["request_id"], id);

        request["request"]["subtype"] = "can_use_tool";
        const auto again = signalsOf<ApprovalSignal>(feed(adapter, {request})).at(0);
        const Json cancel{{"type", "control_cancel_request"}, {"request_id", id}};
        EXPECT_EQ(signalsOf<RequestClearedSignal>(feed(adapter, {cancel})),
                  (std::vector<RequestClearedSignal>{{again.requestId}}));
    }
}

TEST(ClaudeAdapter, QuestionsBecomeAQuestionCardAndAnswersGoBackByQuestionText)
{
    const Json input{{"questions",
                      {{{"question", "Which database?"}, {"header", "DB"}, {"multiSelect", false},
                        {"options", {{{"label", "SQLite"}, {"description", "file"}}, {{"label", "Postgres"}, {"description", "server"}}}}},
                       {{"question", "Which checks?"}, {"header", "Checks"}, {"multiSelect", true},
                        {"options", {{{"label", "lint"}, {"description", ""}}, {{"label", "tests"}, {"description", ""}}}}}}}};
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto questions = signalsOf<QuestionSignal>(feed(adapter, {canUseTool("req_9", "AskUserQuestion", input)}));
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_EQ(questions[0].questions.size(), 2u);
    const auto &first = questions[0].questions[0];
    EXPECT_EQ(first.id, "1");
    EXPECT_EQ(first.text, "Which database?");
    EXPECT_FALSE(first.multiple);
    EXPECT_EQ(first.options[1], (AgentRun::Approval::Question::Choice{"Postgres", "Postgres", "server"}));
    EXPECT_TRUE(questions[0].questions[1].multiple);

    const auto out = adapter.answer("req_9", ApprovalAnswer{.allow = true, .answers = {{"1", {"SQLite"}}, {"2", {"lint", "tests"}}}});
    const Json response = written(out)["response"]["response"];
    EXPECT_EQ(response["behavior"], "allow");
    EXPECT_EQ(response["updatedInput"]["questions"], input["questions"]);
    EXPECT_EQ(response["updatedInput"]["answers"], (Json{{"Which database?", "SQLite"}, {"Which checks?", "lint, tests"}}));
}

TEST(ClaudeAdapter, MapsAToolTurnToRowsUsageAndTheTurnsEnd)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const Json usage{{"input_tokens", 1200}, {"output_tokens", 40}, {"cache_read_input_tokens", 800}, {"cache_creation_input_tokens", 0}};
    const auto out = feed(adapter, {
        {{"type", "system"}, {"subtype", "init"}, {"session_id", "5a1e"}},
        {{"type", "assistant"}, {"parent_tool_use_id", nullptr},
         {"message", {{"id", "msg_01"}, {"model", "claude-sonnet"}, {"usage", usage},
                      {"content", {{{"type", "tool_use"}, {"id", "toolu_01"}, {"name", "Bash"}, {"input", {{"command", "npm test"}}}}}}}}},
        {{"type", "user"}, {"message", {{"role", "user"}, {"content", {{{"type", "tool_result"}, {"tool_use_id", "toolu_01"}, {"content", "5 passing"}, {"is_error", false}}}}}}},
        {{"type", "assistant"}, {"message", {{"id", "msg_02"}, {"model", "claude-sonnet"}, {"content", {{{"type", "text"}, {"text", "All tests pass."}}}}}}},
        {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "All tests pass."}, {"total_cost_usd", 0.0123},
         {"usage", {{"input_tokens", 2500}, {"output_tokens", 52}, {"cache_read_input_tokens", 800}, {"cache_creation_input_tokens", 0}}},
         {"modelUsage", {{"claude-sonnet", {{"contextWindow", 200000}}}}}},
    });
    const auto outputs = signalsOf<OutputSignal>(out);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].status, ToolStatus::running);
    EXPECT_EQ(outputs[1].id, "toolu_01");
    EXPECT_EQ(outputs[1].command, "npm test");
    EXPECT_EQ(outputs[1].output, "5 passing");
    EXPECT_EQ(outputs[1].status, ToolStatus::completed);
    EXPECT_EQ(signalsOf<MessageSignal>(out).at(0).text, "All tests pass.");
    const auto usages = signalsOf<UsageSignal>(out);
    ASSERT_EQ(usages.size(), 2u);
    EXPECT_EQ(usages[0].usage, (AgentRun::Usage{AgentRun::Usage::Scope::request, 2000, 40, std::nullopt, 2000, std::nullopt}));
    EXPECT_EQ(usages[1].usage, (AgentRun::Usage{AgentRun::Usage::Scope::turn, 3300, 52, 200000, std::nullopt, 0.0123}));
    EXPECT_EQ(signalsOf<StateSignal>(out).back().phase, RunPhase::turnEnded);
    EXPECT_FALSE(out.closeInput);
}

TEST(ClaudeAdapter, AMessageDuringATurnIsQueuedThenDeliveredWhenClaudeStartsIt)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto sent = adapter.send("comment-1", "Also update the docs");
    EXPECT_EQ(signalsOf<DeliverySignal>(sent), (std::vector<DeliverySignal>{{"comment-1", "queued"}}));
    const std::string uuid = written(sent)["uuid"];
    const auto result = feed(adapter, {{{"type", "result"}, {"subtype", "success"}, {"is_error", false}}});
    EXPECT_TRUE(signalsOf<StateSignal>(result).empty()); // the queued message's turn follows
    const auto started = feed(adapter, {{{"type", "command_lifecycle"}, {"command_uuid", uuid}, {"state", "started"}}});
    EXPECT_EQ(signalsOf<DeliverySignal>(started), (std::vector<DeliverySignal>{{"comment-1", "delivered"}}));
    const auto end = feed(adapter, {{{"type", "result"}, {"subtype", "success"}, {"is_error", false}}});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::turnEnded);
}

TEST(ClaudeAdapter, InterruptEndsTheTurnAsInterrupted)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto out = adapter.interrupt();
    EXPECT_EQ(written(out)["request"], (Json{{"subtype", "interrupt"}}));
    const auto end = feed(adapter, {{{"type", "result"}, {"subtype", "error_during_execution"}, {"is_error", true},
                                     {"terminal_reason", "aborted_streaming"}}});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::interrupted);
}

// A reset time no calendar holds (before 1970, past the year 9999) is none.
TEST(ClaudeAdapter, RateLimitEventsBecomeLimitWindows)
{
    const struct {
        Json resetsAt;
        std::optional<std::string> shown;
    } cases[] = {{1797256800, "2026-12-14T14:00:00.000Z"},
                 {253402300799.0, "9999-12-31T23:59:59.000Z"},
                 {1.76667e92, std::nullopt},
                 {-1, std::nullopt},
                 {"1797256800", std::nullopt}};
    for (const auto &c : cases) {
        ClaudeAdapter adapter;
        const auto out = feed(adapter, {{{"type", "rate_limit_event"},
                                         {"rate_limit_info", {{"status", "allowed_warning"}, {"rateLimitType", "five_hour"},
                                                              {"utilization", 0.25}, {"resetsAt", c.resetsAt}}}}});
        EXPECT_EQ(signalsOf<LimitsSignal>(out).at(0).windows,
                  (std::vector<LimitWindow>{{"five_hour", "5-hour limit", 75, c.shown}}))
            << c.resetsAt.dump();
    }
}

TEST(ClaudeAdapter, AResumeOfAnUnknownSessionFailsWithClaudesError)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto out = feed(adapter, {{{"type", "result"}, {"subtype", "error_during_execution"}, {"is_error", true},
                                     {"errors", {"No conversation found with session ID: 5a1e"}}}});
    EXPECT_EQ(signalsOf<StateSignal>(out).at(0).text, "No conversation found with session ID: 5a1e");
}

// Claude says when it retries its provider, never when that worked: the next
// reply does. Lines of a type this adapter does not know change nothing.
TEST(ClaudeAdapter, ARetryWaitsForTheProviderUntilClaudeRepliesAgain)
{
    ClaudeAdapter adapter;
    adapter.start(runSetup(Agent::claude));
    const auto retry = feed(adapter, {{{"type", "system"}, {"subtype", "api_retry"}, {"error", "overloaded"}}});
    EXPECT_EQ(signalsOf<StateSignal>(retry).at(0).phase, RunPhase::providerWaiting);
    const auto unknown = feed(adapter, {{{"type", "keep_alive"}}, {{"type", "system"}, {"subtype", "hook_started"}}});
    EXPECT_TRUE(unknown.runSignals.empty());
    EXPECT_TRUE(unknown.writes.empty());
    const auto reply = feed(
        adapter, {{{"type", "assistant"},
                   {"message", {{"id", "msg_03"}, {"content", {{{"type", "text"}, {"text", "Back."}}}}}}}});
    EXPECT_EQ(signalsOf<StateSignal>(reply).at(0).phase, RunPhase::providerBack);
    const auto later = feed(
        adapter, {{{"type", "assistant"},
                   {"message", {{"id", "msg_04"}, {"content", {{{"type", "text"}, {"text", "Still here."}}}}}}}});
    EXPECT_TRUE(signalsOf<StateSignal>(later).empty());
}

} // namespace
} // namespace quillmere::agents
