#include "tests/workspace-service/agents/AdapterTesting.h"
#include "tests/workspace-service/agents/Transcript.h"
#include "workspace-service/agents/CodexAdapter.h"
#include "workspace-service/agents/JsonLine.h"

#include <limits>
#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;

// Through the handshake, signed in, with the first turn running.
AdapterOutput openTurn(CodexAdapter &adapter, RunSetup setup = runSetup(Agent::codex))
{
    adapter.start(setup);
    feed(adapter, {{{"id", 0}, {"result", {{"userAgent", "codex"}}}},
                   {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}}});
    AdapterOutput out = feed(adapter, {{{"id", 2}, {"result", {{"thread", {{"id", "thr_123"}}}}}}});
    out.append(feed(adapter, {{{"method", "turn/started"}, {"params", {{"threadId", "thr_123"}, {"turn", {{"id", "turn_456"}, {"status", "inProgress"}}}}}}}));
    return out;
}

TEST(CodexAdapter, SignedOutStopsAfterTheThreadWithoutStartingATurn)
{
    const Transcript real = loadTranscript("codex-not-logged-in.transcript");
    CodexAdapter adapter;
    RunSetup setup = runSetup(Agent::codex);
    setup.permission = AgentPermission::manual;
    const ProcessLaunch launch = adapter.start(setup);
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"app-server"}));
    EXPECT_EQ(Json::parse(launch.stdinLines.at(0)), Json::parse(real.sent.at(0)));

    AdapterOutput out;
    for (const auto &line : real.received)
        out.append(adapter.onBytes(line + "\n"));
    // What the adapter wrote after initialize matches what the real agent was sent.
    ASSERT_GE(out.writes.size(), 3u);
    EXPECT_EQ(written(out, 0), Json::parse(real.sent.at(1)));
    EXPECT_EQ(written(out, 1), Json::parse(real.sent.at(2)));
    Json threadStart = Json::parse(real.sent.at(3));
    threadStart["params"]["cwd"] = "/work/project";
    EXPECT_EQ(written(out, 2), threadStart);

    EXPECT_EQ(signalsOf<ThreadIdSignal>(out).at(0).threadId, "01a27485-6726-7650-af2d-ec3d763617d6");
    const auto states = signalsOf<StateSignal>(out);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].phase, RunPhase::failed);
    EXPECT_EQ(states[1].text, "Not logged in. Run “codex login” in a terminal, then try again.");
    EXPECT_TRUE(out.closeInput);
    for (const auto &w : out.writes)
        EXPECT_EQ(w.find("turn/start"), std::string::npos);
    const auto exit = std::get<ExitSignal>(adapter.onExit({.code = 0, .crashed = false, .stderrTail = {}}).runSignals[0]);
    EXPECT_EQ(exit.message, states[1].text);
}

TEST(CodexAdapter, ThreadParamsFollowThePermissionModeAndTheTokenStaysInTheEnvironment)
{
    const struct
    {
        AgentPermission permission;
        Json expected;
    } cases[] = {
        {AgentPermission::automatic, {{"approvalPolicy", "on-request"}, {"approvalsReviewer", "auto_review"}, {"sandbox", "workspace-write"}}},
        {AgentPermission::manual, {{"approvalPolicy", "on-request"}, {"approvalsReviewer", "user"}, {"sandbox", "workspace-write"}}},
        {AgentPermission::fullAccess, {{"approvalPolicy", "never"}, {"sandbox", "danger-full-access"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.dump());
        CodexAdapter adapter;
        RunSetup setup = runSetup(Agent::codex);
        setup.permission = c.permission;
        setup.resumeThreadId = "thr_old";
        setup.model = "gpt-5.5";
        setup.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "secret-token"};
        const ProcessLaunch launch = adapter.start(setup);
        EXPECT_EQ(launch.environment.at("QM_MCP_TOKEN"), "secret-token");
        const auto out = feed(adapter, {{{"id", 0}, {"result", Json::object()}}});
        const Json resume = written(out, 2);
        EXPECT_EQ(resume["method"], "thread/resume");
        Json expected = c.expected;
        expected.update({{"cwd", "/work/project"}, {"model", "gpt-5.5"}, {"threadId", "thr_old"},
                         {"config", {{"mcp_servers", {{"quillmere", {{"url", "http://127.0.0.1:4100/mcp"},
                                                                     {"bearer_token_env_var", "QM_MCP_TOKEN"}}}}}}}});
        EXPECT_EQ(resume["params"], expected);
        for (const auto &w : out.writes)
            EXPECT_EQ(w.find("secret-token"), std::string::npos);
    }
}

TEST(CodexAdapter, ApprovalsAndQuestionsRoundTripDownToTheLine)
{
    CodexAdapter adapter;
    openTurn(adapter);
    const auto asked = feed(adapter, {
        {{"method", "item/commandExecution/requestApproval"}, {"id", 61},
         {"params", {{"threadId", "thr_123"}, {"turnId", "turn_456"}, {"itemId", "call_1"}, {"command", "npm test"},
                     {"cwd", "/w/t1"}, {"reason", "needs network"}}}},
        {{"method", "item/tool/requestUserInput"}, {"id", 62},
         {"params", {{"threadId", "thr_123"}, {"turnId", "turn_456"}, {"itemId", "input_1"},
                     {"questions", {{{"id", "db"}, {"header", "DB"}, {"question", "Which database?"},
                                     {"options", {{{"label", "SQLite"}, {"description", "file"}}}}}}}}}},
    });
    const auto approval = signalsOf<ApprovalSignal>(asked).at(0);
    EXPECT_EQ(approval.requestId, "61");
    EXPECT_EQ(approval.title, "Run command?");
    EXPECT_EQ(approval.details, "npm test\n\nin /w/t1\n\nneeds network");
    const auto question = signalsOf<QuestionSignal>(asked).at(0);
    EXPECT_EQ(question.questions.at(0).id, "db");
    EXPECT_EQ(question.questions.at(0).text, "DB: Which database?");

    EXPECT_EQ(adapter.answer("61", {.allow = true, .answers = {}}).writes, (std::vector<std::string>{R"({"id":61,"result":{"decision":"accept"}})"}));
    EXPECT_EQ(adapter.answer("62", {.allow = true, .answers = {{"db", {"SQLite"}}}}).writes,
              (std::vector<std::string>{R"({"id":62,"result":{"answers":{"db":{"answers":["SQLite"]}}}})"}));
    EXPECT_THROW(adapter.answer("61", {.allow = false, .answers = {}}), AdapterError);

    feed(adapter, {{{"method", "item/fileChange/requestApproval"}, {"id", 63}, {"params", {{"itemId", "fc"}}}}});
    EXPECT_EQ(adapter.answer("63", {.allow = false, .answers = {}}).writes,
              (std::vector<std::string>{R"({"id":63,"result":{"decision":"decline"}})"}));
    const auto resolved = feed(adapter, {{{"method", "item/fileChange/requestApproval"}, {"id", 64}, {"params", {{"itemId", "fc"}}}},
                                         {{"method", "serverRequest/resolved"}, {"params", {{"threadId", "thr_123"}, {"requestId", 64}}}}});
    EXPECT_EQ(signalsOf<RequestClearedSignal>(resolved).at(0).requestId, "64");
}

TEST(CodexAdapter, SteersOnlyIntoTheCurrentTurn)
{
    CodexAdapter adapter;
    openTurn(adapter);
    EXPECT_THROW(adapter.steer("c1", "turn_old", "Focus"), AdapterError);
    const auto out = adapter.steer("c1", "turn_456", "Focus on failing tests first.");
    EXPECT_EQ(out.writes, (std::vector<std::string>{
        R"({"id":5,"method":"turn/steer","params":{"expectedTurnId":"turn_456","input":[{"text":"Focus on failing tests first.","type":"text"}],"threadId":"thr_123"}})"}));
    EXPECT_EQ(signalsOf<SteerSignal>(feed(adapter, {{{"id", 5}, {"result", {{"turnId", "turn_456"}}}}})),
              (std::vector<SteerSignal>{{"c1", true, "turn_456", ""}}));
    adapter.steer("c2", "turn_456", "More");
    const auto rejected = feed(adapter, {{{"id", 6}, {"error", {{"code", -32600}, {"message", "turn is not steerable"}}}}});
    EXPECT_EQ(signalsOf<SteerSignal>(rejected), (std::vector<SteerSignal>{{"c2", false, "", "turn is not steerable"}}));
}

TEST(CodexAdapter, AMessageDuringATurnWaitsForItsEnd)
{
    CodexAdapter adapter;
    const auto opened = openTurn(adapter);
    EXPECT_EQ(written(opened, 0)["method"], "turn/start");
    EXPECT_EQ(signalsOf<TurnIdSignal>(opened).at(0).turnId, "turn_456");
    const auto held = adapter.send("c1", "Also the docs");
    EXPECT_TRUE(held.writes.empty());
    EXPECT_EQ(signalsOf<DeliverySignal>(held), (std::vector<DeliverySignal>{{"c1", "queued"}}));
    const auto next = feed(adapter, {{{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_456"}, {"status", "completed"}}}}}}});
    EXPECT_TRUE(signalsOf<StateSignal>(next).empty());
    EXPECT_EQ(written(next)["params"]["input"][0]["text"], "Also the docs");
    const auto started = feed(adapter, {{{"method", "turn/started"}, {"params", {{"turn", {{"id", "turn_789"}}}}}}});
    EXPECT_EQ(signalsOf<DeliverySignal>(started), (std::vector<DeliverySignal>{{"c1", "delivered"}}));
    const auto end = feed(adapter, {{{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_789"}, {"status", "completed"}}}}}}});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::turnEnded);
    EXPECT_EQ(signalsOf<TurnIdSignal>(end).at(0).turnId, std::nullopt);
}

TEST(CodexAdapter, MapsItemsUsageRetriesAndFailures)
{
    CodexAdapter adapter;
    openTurn(adapter);
    const Transcript offline = loadTranscript("codex-offline-turn.transcript");
    std::vector<Json> retries;
    for (const auto &line : offline.received)
        if (Json::parse(line).value("method", "") == "error")
            retries.push_back(Json::parse(line));
    const auto waiting = signalsOf<StateSignal>(feed(adapter, retries));
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting[0].phase, RunPhase::providerWaiting);
    EXPECT_EQ(waiting[0].text.rfind("Reconnecting... 2/5\n\nstream disconnected", 0), 0u);

    const auto out = feed(adapter, {
        {{"method", "item/agentMessage/delta"}, {"params", {{"itemId", "m1"}, {"delta", "All "}}}},
        {{"method", "item/agentMessage/delta"}, {"params", {{"itemId", "m1"}, {"delta", "green."}}}},
        {{"method", "item/completed"}, {"params", {{"item", {{"type", "commandExecution"}, {"id", "call_1"}, {"command", "npm test"},
                                                             {"aggregatedOutput", "5 passing\n"}, {"exitCode", 0}, {"status", "completed"}}}}}},
        {{"method", "thread/tokenUsage/updated"},
         {"params", {{"tokenUsage", {{"total", {{"inputTokens", 24800}, {"outputTokens", 200}}}, {"last", {{"totalTokens", 9000}}},
                                     {"modelContextWindow", 272000}}}}}},
        {{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_456"}, {"status", "failed"},
                                                             {"error", {{"message", "Quota exceeded"}}}}}}}},
    });
    EXPECT_EQ(signalsOf<StateSignal>(out).front().phase, RunPhase::providerBack);
    EXPECT_EQ(signalsOf<MessageSignal>(out).back().text, "All green.");
    EXPECT_EQ(signalsOf<OutputSignal>(out).at(0), (OutputSignal{"call_1", "npm test", "5 passing\n", 0, ToolStatus::completed, std::nullopt}));
    EXPECT_EQ(signalsOf<UsageSignal>(out).at(0).usage,
              (AgentRun::Usage{AgentRun::Usage::Scope::reported, 24800, 200, 272000, 9000, std::nullopt}));
    const auto failed = signalsOf<StateSignal>(out).back();
    EXPECT_EQ(failed.phase, RunPhase::failed);
    EXPECT_EQ(failed.text, "Quota exceeded");
    EXPECT_TRUE(out.closeInput);
}

TEST(CodexAdapter, InterruptStopsTheTurnAndReportsModelsAndLimits)
{
    CodexAdapter adapter;
    openTurn(adapter);
    EXPECT_EQ(adapter.interrupt().writes,
              (std::vector<std::string>{R"({"id":5,"method":"turn/interrupt","params":{"threadId":"thr_123","turnId":"turn_456"}})"}));
    const auto end = feed(adapter, {{{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_456"}, {"status", "interrupted"}}}}}}});
    EXPECT_EQ(signalsOf<StateSignal>(end).at(0).phase, RunPhase::interrupted);

    std::ifstream in(std::string(QUILLMERE_AGENT_FIXTURES) + "/codex-model-list.json");
    const Json models = Json::parse(in);
    const auto listed = signalsOf<ModelsSignal>(feed(adapter, {{{"id", 3}, {"result", models}}})).at(0).models;
    EXPECT_EQ(listed.at(0).id, "gpt-6.1-sol");
    EXPECT_EQ(listed.at(0).efforts.back(), "ultra");

    const auto limits = feed(adapter, {{{"method", "account/rateLimits/updated"},
                                        {"params", {{"rateLimits", {{"primary", {{"usedPercent", 40}, {"windowDurationMins", 300}, {"resetsAt", 1797256800}}},
                                                                    {"secondary", {{"usedPercent", 10}, {"windowDurationMins", 10080}, {"resetsAt", std::numeric_limits<std::int64_t>::max()}}}}}}}}});
    EXPECT_EQ(signalsOf<LimitsSignal>(limits).at(0).windows,
              (std::vector<LimitWindow>{{"primary", "5-hour limit", 60, "2026-12-14T14:00:00.000Z"},
                                        {"secondary", "Weekly limit", 90, std::nullopt}}))
        << "a reset time past any calendar is none";
}

// A command that prints a flood: its row keeps the newest output, where the
// error shows, and one read of deltas costs one report of the row.
TEST(CodexAdapter, AFloodOfDeltasKeepsTheNewestOutputAndReportsItOncePerRead)
{
    CodexAdapter adapter;
    openTurn(adapter);
    feed(adapter, {{{"method", "item/started"},
                    {"params", {{"item", {{"type", "commandExecution"}, {"id", "call_1"}, {"command", "make"}}}}}}});
    const auto delta = [](const std::string &text) {
        return Json{{"method", "item/commandExecution/outputDelta"}, {"params", {{"itemId", "call_1"}, {"delta", text}}}};
    };
    std::vector<Json> flood{delta("first line\n")};
    for (int i = 0; i < 2000; ++i)
        flood.push_back(delta("compiling unit " + std::to_string(i) + std::string(200, '.') + "\n"));
    flood.push_back(delta("error: the build broke\n"));
    flood.push_back({{"method", "item/agentMessage/delta"}, {"params", {{"itemId", "m1"}, {"delta", "It broke."}}}});
    const auto out = feed(adapter, flood);
    const auto outputs = signalsOf<OutputSignal>(out);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].command, "make");
    EXPECT_LE(outputs[0].output.size(), kMaxRowText);
    EXPECT_TRUE(outputs[0].output.starts_with("…"));
    EXPECT_TRUE(outputs[0].output.ends_with("error: the build broke\n"));
    EXPECT_EQ(outputs[0].output.find("first line"), std::string::npos);
    // The output row was reported before the reply that followed it.
    ASSERT_EQ(out.runSignals.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<MessageSignal>(out.runSignals[1]));

    const auto more = signalsOf<OutputSignal>(feed(adapter, {delta("make: *** [all] Error 2\n")}));
    ASSERT_EQ(more.size(), 1u);
    EXPECT_TRUE(more[0].output.ends_with("error: the build broke\nmake: *** [all] Error 2\n"));
    const auto done = feed(adapter, {{{"method", "item/completed"},
                                      {"params", {{"item", {{"type", "commandExecution"}, {"id", "call_1"}, {"command", "make"},
                                                            {"exitCode", 2}, {"status", "failed"}}}}}}});
    EXPECT_TRUE(signalsOf<OutputSignal>(done).at(0).output.ends_with("Error 2\n"));
}

// What this version of Codex does not say yet, or says only to others, changes nothing.
TEST(CodexAdapter, NotificationsOfAnUnknownKindChangeNothing)
{
    CodexAdapter adapter;
    openTurn(adapter);
    const auto out = feed(adapter, {{{"method", "thread/unknownNews"}, {"params", {{"threadId", "thr_123"}}}},
                                    {{"method", "item/unknownKind"}, {"params", Json::object()}}});
    EXPECT_TRUE(out.runSignals.empty());
    EXPECT_TRUE(out.writes.empty());
}

TEST(CodexAdapter, GoalRepliesAreReadStrictly)
{
    const Json goal{{"objective", "Ship it"}, {"status", "active"}, {"tokenBudget", 5000},
                    {"tokensUsed", 12},       {"timeUsedSeconds", 3},  {"version", "v1"}};
    const auto with = [&](const char *key, Json value) {
        Json g = goal;
        g[key] = std::move(value);
        return Json{{"goal", g}};
    };
    const struct
    {
        const char *why;
        Json result;
        bool readable;
    } cases[] = {
        {"a goal", {{"goal", goal}}, true},
        {"no goal", {{"goal", nullptr}}, true},
        {"null counts", with("tokensUsed", nullptr), true},
        {"no goal member", Json::object(), false},
        {"a goal that is a list", {{"goal", Json::array()}}, false},
        {"no version", with("version", ""), false},
        {"a status that is not text", with("status", 1), false},
        {"an objective past 64 KiB", with("objective", std::string(64 * 1024 + 1, 'x')), false},
        {"a version past 256 bytes", with("version", std::string(257, 'v')), false},
        {"a negative count", with("tokensUsed", -1), false},
        {"a fractional budget", with("tokenBudget", 1000.5), false},
        {"a count past 64 bits", with("tokensUsed", std::uint64_t(1) << 63), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(codexGoalOf(c.result).has_value(), c.readable);
    }
    const auto read = codexGoalOf({{"goal", goal}});
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, (codex_goal::Goal{.objective = "Ship it", .status = "active", .tokenBudget = 5000,
                                        .tokensUsed = 12, .timeUsedSeconds = 3, .version = "v1"}));

    EXPECT_TRUE(codexAdvertisesGoals({{"capabilities", {{"threadGoals", true}}}}));
    EXPECT_FALSE(codexAdvertisesGoals({{"capabilities", {{"threadGoals", "true"}}}}));
    EXPECT_FALSE(codexAdvertisesGoals({{"userAgent", "codex"}}));
}

TEST(CodexAdapter, GoalsAreAskedOnlyOfACodexThatKeepsThemAndAnUnconfirmedChangeIsReadAgain)
{
    {
        CodexAdapter plain;
        const AdapterOutput out = openTurn(plain);
        for (const auto &w : out.writes)
            EXPECT_EQ(w.find("thread/goal"), std::string::npos) << w;
        EXPECT_FALSE(plain.goalsAdvertised());
        EXPECT_TRUE(plain.readGoal().writes.empty());
        EXPECT_THROW(plain.changeGoal({.action = "pause", .objective = {}, .tokenBudget = {}}), AdapterError);
    }

    CodexAdapter adapter;
    adapter.start(runSetup(Agent::codex));
    feed(adapter, {{{"id", 0}, {"result", {{"capabilities", {{"threadGoals", true}}}}}},
                   {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}}});
    const AdapterOutput ready = feed(adapter, {{{"id", 2}, {"result", {{"thread", {{"id", "thr_123"}}}}}}});
    EXPECT_EQ(written(ready, 0), (Json{{"id", 4}, {"method", "thread/goal/get"}, {"params", {{"threadId", "thr_123"}}}}));
    EXPECT_EQ(written(ready, 1)["method"], "turn/start") << "the turn still starts";
    EXPECT_TRUE(adapter.readGoal().writes.empty()) << "one read at a time";
    feed(adapter, {{{"id", 4}, {"result", {{"goal", nullptr}}}}});
    EXPECT_FALSE(adapter.goal());

    const AdapterOutput set = adapter.changeGoal({.action = "start", .objective = "Ship it", .tokenBudget = 2000});
    EXPECT_EQ(written(set, 0), (Json{{"id", 6},
                                     {"method", "thread/goal/set"},
                                     {"params", {{"threadId", "thr_123"}, {"action", "start"}, {"objective", "Ship it"},
                                                 {"tokenBudget", 2000}}}}));
    // Until Codex shows the goal, the goal still reads none: a second start
    // is refused before it reaches Codex.
    const GoalChange again{.action = "start", .objective = "Ship it twice", .tokenBudget = {}};
    EXPECT_THROW(adapter.changeGoal(again), AdapterError) << "the first start is still unconfirmed";
    const AdapterOutput unconfirmed = feed(adapter, {{{"id", 6}, {"result", {{"goal", nullptr}}}}});
    EXPECT_EQ(written(unconfirmed, 0)["method"], "thread/goal/get");
    EXPECT_THROW(adapter.changeGoal(again), AdapterError) << "its own answer confirms nothing";
    const Json goal{{"objective", "Ship it"}, {"status", "active"}, {"tokenBudget", 2000}, {"version", "v1"}};
    feed(adapter, {{{"id", 7}, {"result", {{"goal", goal}}}}});
    ASSERT_TRUE(adapter.goal());
    EXPECT_EQ(adapter.goal()->version, "v1");

    // A refused or unreadable answer leaves the goal last read.
    const AdapterOutput pause = adapter.changeGoal({.action = "pause", .objective = {}, .tokenBudget = {}});
    EXPECT_EQ(written(pause, 0)["params"], (Json{{"threadId", "thr_123"}, {"action", "pause"}}));
    feed(adapter, {{{"id", 8}, {"error", {{"code", -32600}, {"message", "no"}}}}});
    adapter.readGoal();
    feed(adapter, {{{"id", 9}, {"result", {{"goal", {{"status", "paused"}}}}}}});
    EXPECT_EQ(adapter.goal()->status, "active");
}

TEST(CodexAdapter, AStartCodexRefusedLeavesRoomForTheNext)
{
    CodexAdapter adapter;
    adapter.start(runSetup(Agent::codex));
    feed(adapter, {{{"id", 0}, {"result", {{"capabilities", {{"threadGoals", true}}}}}},
                   {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}}});
    feed(adapter, {{{"id", 2}, {"result", {{"thread", {{"id", "thr_123"}}}}}}});
    const GoalChange start{.action = "start", .objective = "Ship it", .tokenBudget = {}};
    const Json sent = written(adapter.changeGoal(start), 0);
    feed(adapter, {{{"id", sent["id"]}, {"error", {{"code", -32600}, {"message", "no"}}}}});
    EXPECT_EQ(written(adapter.changeGoal(start), 0)["method"], "thread/goal/set");
}

} // namespace
} // namespace quillmere::agents
