// Agent runs end to end: the real service executable, its supervisor and
// adapters, and the fake agent on its PATH as claude, codex and gemini.
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/FakeAgentService.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"

#include <QProcess>
#include <QThread>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

using namespace quillmere::workspace::test;
using Json = nlohmann::json;

namespace {

class AgentRunTest : public FakeAgentServiceTest
{
protected:
    // The service, with the agent connection on (runs get a grant).
    void start()
    {
        startService();
        service->call("set_connection", {{"enabled", true}});
        if (boardId.empty())
            boardId =
                service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:board"}})["data"]["board"]["id"];
    }

    Value send(const std::string &title, const std::string &agent)
    {
        const Value t = service->call("create_task", {{"boardId", boardId},
                                                      {"title", title},
                                                      {"notes", "Notes"},
                                                      {"status", "To do"},
                                                      {"priority", "None"},
                                                      {"issueType", "Issue"},
                                                      {"requestKey", "mac:" + title}})["data"]["task"];
        const Value moved = service->call("move_task", {{"id", t["id"]},
                                                        {"expectedRevision", t["revision"]},
                                                        {"status", "Sent to agent"},
                                                        {"agent", agent},
                                                        {"dispatchComment", "Please fix it"},
                                                        {"requestKey", "mac:send-" + title}});
        EXPECT_FALSE(moved.contains("error")) << moved.dump();
        return t;
    }

    Value runOf(const Value &t)
    {
        const Value snapshot = service->call("snapshot")["data"];
        for (const auto &run : snapshot["agentRuns"])
            if (run["taskId"] == t["id"])
                return run;
        return nullptr;
    }

    // Asks for the run until `done` holds for it.
    Value waitForRun(const Value &t, const std::function<bool(const Value &)> &done,
                     int ms = quillmere::test::kProcessAnswerMs)
    {
        Value run;
        for (int waited = 0; waited < ms; waited += 50) {
            run = runOf(t);
            if (!run.is_null() && done(run))
                return run;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the run never got there: " << run.dump();
        return run;
    }

    Value waitForState(const Value &t, const std::string &state)
    {
        return waitForRun(t, [&](const Value &run) { return run["state"] == state; });
    }

    Value conversation(const Value &t)
    {
        return service->call("native_task_conversation", {{"task", t["id"]}})["data"]["events"];
    }

    // Reads the conversation until an event's text holds `text`.
    Value waitForText(const Value &t, const std::string &text)
    {
        Value events;
        for (int waited = 0; waited < quillmere::test::kProcessAnswerMs; waited += 50) {
            events = conversation(t);
            for (const auto &e : events)
                if (e.value("text", "").find(text) != std::string::npos)
                    return e;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "“" << text << "” never reached the conversation: " << events.dump();
        return nullptr;
    }

    Value comments(const Value &t)
    {
        return service->call("list_task_comments", {{"taskId", t["id"]}})["data"]["comments"];
    }

    bool alive(pid_t pid) { return !quillmere::test::processEnded(pid); }

    std::string boardId;
};

std::vector<Json> claudeTurn(const std::string &text)
{
    return then(claudeOpening(), {claudeReply("msg-1", text), claudeResult(text), {{"waitEof", true}}});
}

} // namespace

// An agent that kills the job's reaper hands what it left behind to the
// service, which ends it and reaps it; the service's other jobs, Qt's
// children, go on and end as usual.
TEST_F(AgentRunTest, WhatAnAgentLeavesBehindEndsEvenWhenItKillsItsReaper)
{
    fake.script(then(claudeOpening(), {{{"escape", true}}, {{"killParent", true}}, {{"sleepMs", 60'000}}}), "claude");
    fake.script(then(geminiOpening(),
                     {expect({{"method", "session/cancel"}}),
                      say({{"jsonrpc", "2.0"}, {"id", "{{p}}"}, {"result", {{"stopReason", "cancelled"}}}}),
                      {{"waitEof", true}}}),
                "gemini");
    start();
    // Another project's run, in a folder of its own, at work meanwhile.
    const std::filesystem::path other = work.parent_path() / "other";
    std::filesystem::create_directories(other);
    const Value board = service->call("create_board", {{"name", "Other"}, {"requestKey", "mac:other"}})["data"]["board"];
    service->call("set_project_folder",
                  {{"id", board["id"]}, {"expectedRevision", board["revision"]}, {"workingFolder", other.string()}});
    const Value elsewhere = service->call("create_task", {{"boardId", board["id"]},
                                                          {"title", "Elsewhere"},
                                                          {"notes", ""},
                                                          {"status", "To do"},
                                                          {"priority", "None"},
                                                          {"requestKey", "mac:elsewhere"}})["data"]["task"];
    service->call("move_task", {{"id", elsewhere["id"]},
                                {"expectedRevision", elsewhere["revision"]},
                                {"status", "Sent to agent"},
                                {"agent", "gemini"},
                                {"dispatchComment", "Take your time"},
                                {"requestKey", "mac:send-elsewhere"}});
    waitForState(elsewhere, "working");
    pid_t geminiPid = 0;
    for (const auto &record : fake.records())
        if (record.value("persona", "") == "gemini")
            geminiPid = record["pid"];
    ASSERT_GT(geminiPid, 0);

    const Value t = send("Escapes", "claude-code");
    waitForState(t, "failed");
    pid_t escaped = 0;
    for (const auto &record : fake.records())
        if (record.contains("escaped"))
            escaped = record["escaped"];
    ASSERT_GT(escaped, 0);
    EXPECT_TRUE(waitUntil([&] { return !alive(escaped); }, quillmere::test::kProcessAnswerMs));

    EXPECT_TRUE(alive(geminiPid));
    service->call("stop_agent_run", {{"runId", runOf(elsewhere)["id"]}});
    EXPECT_EQ(waitForState(elsewhere, "canceled")["state"], "canceled");
}

TEST_F(AgentRunTest, ASendFromTheBoardRunsToReviewAndKeepsItsConversation)
{
    // Claude's initialize answer lists the models it offers.
    auto steps = claudeTurn("Fixed the failing test.");
    steps[2]["out"]["response"]["response"] = {
        {"models", {{{"value", "opus"}, {"displayName", "Opus"}, {"supportedEffortLevels", {"low", "high"}}}}}};
    fake.script(steps, "claude");
    start();
    const Value t = send("Fix", "claude-code");
    const Value run = waitForState(t, "review");
    EXPECT_EQ(run["summary"], "Fixed the failing test.");
    EXPECT_EQ(run["threadId"], "sess-1");
    EXPECT_EQ(run["usage"]["costEstimateUSD"], 0.01);
    EXPECT_TRUE(run.contains("pickedUpAt"));
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    EXPECT_EQ(task["status"], "In progress");
    EXPECT_EQ(comments(t)[0]["delivery"], "delivered");
    const Value events = service->call("native_task_conversation", {{"task", t["id"]}})["data"]["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["kind"], "message");
    EXPECT_EQ(events[0]["text"], "Fixed the failing test.");
    EXPECT_TRUE(service->waitForEvent("task-run"));

    // The grant's token went through a private file, never the command line,
    // and the file went with the run.
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 1u);
    const Json argv = records[0]["argv"];
    EXPECT_EQ(records[0]["cwd"], work.string());
    const auto config = std::find(argv.begin(), argv.end(), "--mcp-config");
    ASSERT_NE(config, argv.end());
    EXPECT_FALSE(std::filesystem::exists((config + 1)->get<std::string>()));
    EXPECT_TRUE(std::filesystem::exists(run["logPath"].get<std::string>()));
    for (const auto &arg : argv)
        EXPECT_EQ(arg.get<std::string>().find("Bearer"), std::string::npos) << arg;
    EXPECT_FALSE(records[0]["env"].contains("QUILLMERE_PROFILE"));
    EXPECT_EQ(records[0]["env"]["QUILLMERE_RUN_ID"], run["id"]);

    // What the run reported replaces the built-in list of Claude's models.
    const Value efforts = service->call("native_agent_efforts", {{"agent", "claude-code"}})["data"];
    EXPECT_EQ(efforts, Value({{"models", {{{"id", "opus"}, {"efforts", {"low", "high"}}}}}}));
}

TEST_F(AgentRunTest, RuntimesAndModelsComeFromTheToolsAndTheCatalogue)
{
    start();
    const Value runtimes = service->call("agent_runtime_status")["data"];
    EXPECT_EQ(runtimes["claude-code"], Value({{"installed", true}, {"version", "2.1.328"}}));
    EXPECT_EQ(runtimes["codex"]["version"], "0.169.0");
    EXPECT_EQ(runtimes["gemini"]["version"], "0.61.0");
    // The built-in catalogue until a run reports its own.
    const Value efforts = service->call("native_agent_efforts", {{"agent", "codex"}})["data"];
    EXPECT_FALSE(efforts["models"].empty());
    const Value options = service->call("native_agent_options", {{"boardId", boardId}})["data"];
    EXPECT_FALSE(options["agentModels"].empty());
    EXPECT_EQ(options["availableAgents"].size(), 3u);
    EXPECT_EQ(service->call("native_agent_limits")["data"], Value({{"providers", Value::object()}}));
}

TEST_F(AgentRunTest, TheRunsTokenIsNotInTheRunningAgentsCommandLine)
{
    fake.script(then(claudeOpening(), {{{"expect", {{"type", "never"}}}}}), "claude");
    start();
    const Value t = send("Look", "claude-code");
    waitForState(t, "working");
    const Json record = fake.records().at(0);
    const Json argv = record["argv"];
    const auto config = std::find(argv.begin(), argv.end(), "--mcp-config");
    ASSERT_NE(config, argv.end());
    const std::string configPath = (config + 1)->get<std::string>();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream file(configPath);
    const Value mcp = pairwell::json::parse(std::string((std::istreambuf_iterator<char>(file)), {}));
    const std::string bearer = mcp["mcpServers"]["quillmere"]["headers"]["Authorization"];
    ASSERT_TRUE(bearer.starts_with("Bearer ") && bearer.size() > 40);
    std::ifstream in("/proc/" + std::to_string(record["pid"].get<pid_t>()) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(cmdline.find("stream-json"), std::string::npos);
    EXPECT_EQ(cmdline.find(bearer.substr(7)), std::string::npos);
    service->call("stop_agent_run", {{"runId", runOf(t)["id"]}});
    waitForState(t, "canceled");
    EXPECT_FALSE(std::filesystem::exists(configPath));
}

TEST_F(AgentRunTest, AnApprovalAndAQuestionReachTheAgentWordForWord)
{
    fake.script(claudeApprovalThenQuestion(), "claude");
    start();
    const Value t = send("Ask", "claude-code");
    Value run = waitForState(t, "needs-input");
    ASSERT_TRUE(run.contains("approval"));
    EXPECT_EQ(run["approval"]["canApprove"], true);
    EXPECT_EQ(run["approval"]["requestDigest"].get<std::string>().size(), 64u);
    // An answer names its own run and a request that is still pending, or it is refused.
    const Value elsewhere{{"runId", "other"}, {"approvalId", run["approval"]["id"]}, {"allow", true}};
    EXPECT_EQ(service->call("answer_agent_approval", elsewhere)["error"]["code"], "NOT_FOUND");
    const Value allow{{"runId", run["id"]}, {"approvalId", run["approval"]["id"]}, {"allow", true}};
    EXPECT_FALSE(service->call("answer_agent_approval", allow).contains("error"));
    run = waitForRun(t, [](const Value &r) { return r.contains("approval") && r["approval"].contains("questions"); });
    const Value question = run["approval"]["questions"][0];
    EXPECT_EQ(question["text"], "Which database?");
    EXPECT_EQ(question["options"][1]["details"], "server");
    const Value answers{{"runId", run["id"]},
                        {"approvalId", run["approval"]["id"]},
                        {"answers", {{question["id"].get<std::string>(), {"SQLite"}}}}};
    EXPECT_FALSE(service->call("native_task_answer", answers).contains("error"));
    EXPECT_EQ(waitForState(t, "review")["summary"], "Tests pass on SQLite.");
}

TEST_F(AgentRunTest, AMessageDuringATurnWaitsForTheTurnToEnd)
{
    // Gemini takes one prompt at a time: the message must wait for the first to return.
    fake.script(then(geminiOpening(),
                     {say({{"jsonrpc", "2.0"},
                           {"id", 90},
                           {"method", "session/request_permission"},
                           {"params",
                            {{"sessionId", "sess-g"},
                             {"toolCall", {{"toolCallId", "c1"}, {"title", "npm test"}}},
                             {"options",
                              {{{"optionId", "once"}, {"name", "Allow once"}, {"kind", "allow_once"}},
                               {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}}}}}}),
                      expect({{"id", 90}, {"result", {{"outcome", {{"outcome", "selected"}, {"optionId", "once"}}}}}}),
                      say({{"jsonrpc", "2.0"}, {"id", "{{p}}"}, {"result", {{"stopReason", "end_turn"}}}}),
                      expect({{"method", "session/prompt"},
                              {"params", {{"prompt", {{{"type", "text"}, {"text", "Also update the docs"}}}}}}},
                             {{"q", "/id"}}),
                      geminiChunk("sess-g", "Docs updated."),
                      say({{"jsonrpc", "2.0"}, {"id", "{{q}}"}, {"result", {{"stopReason", "end_turn"}}}}),
                      {{"waitEof", true}}}),
                "gemini");
    start();
    const Value t = send("Docs", "gemini");
    const Value run = waitForState(t, "needs-input");
    service->call("add_user_comment", {{"taskId", t["id"]},
                                       {"text", "Also update the docs"},
                                       {"notifyAgent", true},
                                       {"requestKey", "mac:composer:msg"}});
    const auto message = [&] {
        for (const auto &c : comments(t))
            if (c["text"] == "Also update the docs")
                return c;
        return Value();
    };
    EXPECT_EQ(message()["delivery"], "queued"); // held: the turn is still on
    service->call("answer_agent_approval",
                  {{"runId", run["id"]}, {"approvalId", run["approval"]["id"]}, {"allow", true}});
    EXPECT_EQ(waitForState(t, "review")["summary"], "Docs updated.");
    EXPECT_EQ(message()["delivery"], "delivered");
    EXPECT_EQ(fake.records().size(), 1u) << "one process carried both turns";
}

TEST_F(AgentRunTest, ACodexTurnIsSteered)
{
    fake.script(
        then(
            codexOpening(),
            {expect({{"method", "turn/steer"},
                     {"params",
                      {{"expectedTurnId", "turn-1"}, {"input", {{{"type", "text"}, {"text", "Focus on the tests"}}}}}}},
                    {{"st", "/id"}}),
             say({{"id", "{{st}}"}, {"result", {{"turnId", "turn-1"}}}}),
             say({{"method", "item/completed"},
                  {"params", {{"item", {{"type", "agentMessage"}, {"id", "it-1"}, {"text", "Tests first, done."}}}}}}),
             say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
             {{"waitEof", true}}}),
        "codex");
    start();
    const Value t = send("Steer", "codex");
    const Value run = waitForRun(t, [](const Value &r) { return r.value("codexTurnId", "") == "turn-1"; });
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    Value steer{{"taskId", t["id"]},  {"expectedRevision", task["revision"]}, {"runId", run["id"]},
                {"turnId", "turn-0"}, {"text", "Focus on the tests"},         {"requestKey", "mac:composer:s0"}};
    EXPECT_EQ(service->call("native_steer_codex_turn", steer)["error"]["code"], "CONFLICT"); // not its turn
    steer["turnId"] = "turn-1";
    steer["requestKey"] = "mac:composer:s1";
    EXPECT_FALSE(service->call("native_steer_codex_turn", steer).contains("error"));
    EXPECT_EQ(waitForState(t, "review")["summary"], "Tests first, done.");
    const Value steered = comments(t).back();
    EXPECT_EQ(steered["steering"], "accepted");
    EXPECT_EQ(steered["steerTurnId"], "turn-1");
}

// An approval and a stop in Codex's own protocol: each reaches the agent as
// exactly the line it expects, and the agent's answer to each is seen.
TEST_F(AgentRunTest, ACodexApprovalAndStopReachTheAgentAsItsOwnLines)
{
    fake.script(
        then(
            codexOpening(),
            {say({{"id", 61},
                  {"method", "item/commandExecution/requestApproval"},
                  {"params",
                   {{"threadId", "thr-1"},
                    {"turnId", "turn-1"},
                    {"itemId", "call-1"},
                    {"startedAtMs", 1'765'000'000'000},
                    {"command", "npm test"},
                    {"cwd", work.string()},
                    {"reason", "needs network"}}}}),
             expectExactly({{"id", 61}, {"result", {{"decision", "accept"}}}}),
             say({{"method", "item/completed"},
                  {"params",
                   {{"item",
                     {{"type", "commandExecution"},
                      {"id", "call-1"},
                      {"command", "npm test"},
                      {"aggregatedOutput", "12 passing"},
                      {"exitCode", 0},
                      {"status", "completed"}}}}}}),
             expectExactly(
                 {{"id", "*"}, {"method", "turn/interrupt"}, {"params", {{"threadId", "thr-1"}, {"turnId", "turn-1"}}}},
                 {{"x", "/id"}}),
             say({{"id", "{{x}}"}, {"result", Json::object()}}),
             say({{"method", "item/completed"},
                  {"params",
                   {{"item", {{"type", "agentMessage"}, {"id", "it-9"}, {"text", "Stopped before the docs."}}}}}}),
             say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "interrupted"}}}}}}),
             {{"waitEof", true}}}),
        "codex");
    start();
    const Value t = send("Approve", "codex");
    const Value asked = waitForState(t, "needs-input");
    ASSERT_TRUE(asked.contains("approval"));
    EXPECT_EQ(asked["approval"]["title"], "Run command?");
    EXPECT_EQ(asked["approval"]["details"], "npm test\n\nin " + work.string() + "\n\nneeds network");
    EXPECT_FALSE(service
                     ->call("answer_agent_approval",
                            {{"runId", asked["id"]}, {"approvalId", asked["approval"]["id"]}, {"allow", true}})
                     .contains("error"));
    waitForText(t, "12 passing"); // the command ran: Codex took the answer
    EXPECT_FALSE(runOf(t).contains("approval"));

    EXPECT_FALSE(service->call("native_task_stop", {{"runId", asked["id"]}}).contains("error"));
    const Value stopped = waitForState(t, "canceled");
    EXPECT_EQ(stopped["summary"], "Stopped at your request.");
    EXPECT_EQ(stopped["resumableStop"], true);
    EXPECT_EQ(stopped["threadId"], "thr-1");
    EXPECT_FALSE(stopped.contains("stopRequestedAt"));
    EXPECT_FALSE(stopped.contains("codexTurnId"));
    waitForText(t, "Stopped before the docs."); // written after the interrupt matched
    const Value recovery = service->call("get_task_agent_run", {{"taskId", t["id"]}})["data"];
    EXPECT_EQ(recovery["recovery"]["actions"], Value::array({"queue"}));
}

// The same through the Agent Client Protocol: allowing picks the option that
// allows once, never one that allows for ever, and the stop is session/cancel.
TEST_F(AgentRunTest, AGeminiApprovalAndStopReachTheAgentAsItsOwnLines)
{
    fake.script(
        then(geminiOpening("sess-g"),
             {say({{"jsonrpc", "2.0"},
                   {"id", 90},
                   {"method", "session/request_permission"},
                   {"params",
                    {{"sessionId", "sess-g"},
                     {"toolCall", {{"toolCallId", "c1"}, {"title", "npm test"}, {"kind", "execute"}}},
                     {"options",
                      {{{"optionId", "always"}, {"name", "Always allow"}, {"kind", "allow_always"}},
                       {{"optionId", "once"}, {"name", "Allow once"}, {"kind", "allow_once"}},
                       {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}}}}}}),
              expectExactly({{"jsonrpc", "2.0"},
                             {"id", 90},
                             {"result", {{"outcome", {{"outcome", "selected"}, {"optionId", "once"}}}}}}),
              geminiChunk("sess-g", "Tests pass."),
              expectExactly({{"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", {{"sessionId", "sess-g"}}}}),
              geminiChunk("sess-g", " Stopping here."),
              say({{"jsonrpc", "2.0"}, {"id", "{{p}}"}, {"result", {{"stopReason", "cancelled"}}}}),
              {{"waitEof", true}}}),
        "gemini");
    start();
    const Value t = send("Permit", "gemini");
    const Value asked = waitForState(t, "needs-input");
    ASSERT_TRUE(asked.contains("approval"));
    EXPECT_EQ(asked["approval"]["title"], "npm test");
    EXPECT_EQ(asked["approval"]["canApprove"], true);
    EXPECT_FALSE(service
                     ->call("answer_agent_approval",
                            {{"runId", asked["id"]}, {"approvalId", asked["approval"]["id"]}, {"allow", true}})
                     .contains("error"));
    waitForText(t, "Tests pass.");

    EXPECT_FALSE(service->call("native_task_stop", {{"runId", asked["id"]}}).contains("error"));
    const Value stopped = waitForState(t, "canceled");
    EXPECT_EQ(stopped["summary"], "Stopped at your request.");
    EXPECT_EQ(stopped["resumableStop"], true);
    EXPECT_EQ(stopped["threadId"], "sess-g");
    EXPECT_FALSE(stopped.contains("stopRequestedAt"));
    waitForText(t, "Tests pass. Stopping here."); // written after the cancel matched
}

TEST_F(AgentRunTest, AStoppedRunResumesItsThreadWithRecoverAgentRun)
{
    fake.script(
        then(claudeOpening("sess-9"), {expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}),
                                       say({{"type", "result"},
                                            {"subtype", "error_during_execution"},
                                            {"is_error", true},
                                            {"terminal_reason", "aborted_streaming"}}),
                                       {{"waitEof", true}}}),
        "claude");
    start();
    const Value t = send("Pause", "claude-code");
    const Value working = waitForState(t, "working");
    EXPECT_FALSE(service->call("native_task_stop", {{"runId", working["id"]}}).contains("error"));
    const Value stopped = waitForState(t, "canceled");
    EXPECT_EQ(stopped["resumableStop"], true);
    const Value recovery = service->call("get_task_agent_run", {{"taskId", t["id"]}})["data"];
    EXPECT_EQ(recovery["recovery"]["actions"], Value::array({"queue"}));

    fake.script(claudeTurn("Picked up where I left off."), "claude");
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    EXPECT_FALSE(service
                     ->call("recover_agent_run", {{"taskId", t["id"]},
                                                  {"expectedRunId", stopped["id"]},
                                                  {"expectedRevision", task["revision"]},
                                                  {"mode", "queue"},
                                                  {"message", "Carry on"},
                                                  {"reopenClosed", false},
                                                  {"requestKey", "mac:composer:resume"}})
                     .contains("error"));
    EXPECT_EQ(waitForState(t, "review")["summary"], "Picked up where I left off.");
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 2u);
    const Json argv = records[1]["argv"];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--resume=sess-9"), argv.end());
}

TEST_F(AgentRunTest, KillingTheServiceLeavesNoAgentBehindAndTheRunInterrupted)
{
    fake.script(
        then(claudeOpening(),
             {claudeReply("msg-1", "Halfway there."), {{"grandchild", true}}, {{"expect", {{"type", "never"}}}}}),
        "claude");
    start();
    const Value t = send("Crash", "claude-code");
    waitForState(t, "working");
    const Value written = waitForText(t, "Halfway there.");
    std::vector<pid_t> agents;
    waitUntil(
        [&] {
            agents = fake.pids();
            return agents.size() >= 2;
        },
        quillmere::test::kProcessAnswerMs);
    ASSERT_EQ(agents.size(), 2u);
    Json argv;
    for (const auto &r : fake.records())
        if (r.contains("argv"))
            argv = r["argv"];
    const auto config = std::find(argv.begin(), argv.end(), "--mcp-config");
    ASSERT_NE(config, argv.end());
    service->kill();
    // The agent and everything it started die with the service, before any restart.
    waitUntil([&] { return !alive(agents[0]) && !alive(agents[1]); }, quillmere::test::kProcessAnswerMs);
    EXPECT_FALSE(alive(agents[0]));
    EXPECT_FALSE(alive(agents[1]));
    start();
    const Value run = waitForState(t, "interrupted");
    EXPECT_EQ(run["threadId"], "sess-1");
    EXPECT_FALSE(std::filesystem::exists((config + 1)->get<std::string>())); // the dead run's token file
    const Value recovery = service->call("get_task_agent_run", {{"taskId", t["id"]}})["data"];
    EXPECT_EQ(recovery["recovery"]["actions"], Value::array({"queue"}));
    // Every stored event is whole: the reply stored before the kill reads back as it was.
    const Value events = conversation(t);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], written);
    for (const auto &e : events)
        EXPECT_TRUE(e.contains("seq") && e.contains("createdAt") && e.contains("kind")) << e.dump();
}

namespace {

Value commentWithText(const Value &comments, const std::string &text)
{
    for (const auto &c : comments)
        if (c["text"] == text)
            return c;
    return nullptr;
}

} // namespace

TEST_F(AgentRunTest, RestoringARevisionStopsTheAgentAndNeverSendsTheTaskAgain)
{
    fake.script(
        then(claudeOpening("sess-r"), {expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}),
                                       say({{"type", "result"},
                                            {"subtype", "error_during_execution"},
                                            {"is_error", true},
                                            {"terminal_reason", "aborted_streaming"}}),
                                       {{"waitEof", true}}}),
        "claude");
    start();
    const Value t = send("Rewind", "claude-code");
    waitForState(t, "working");
    const Value history = service->call("get_task_history", {{"id", t["id"]}, {"limit", 20}})["data"];
    std::string sent;
    for (const auto &entry : history["entries"])
        if (entry["state"]["status"] == "Sent to agent" && sent.empty())
            sent = entry["id"];
    ASSERT_FALSE(sent.empty()) << history.dump();
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    const Value restored = service->call("restore_task_revision", {{"id", t["id"]},
                                                                   {"historyID", sent},
                                                                   {"expectedRevision", task["revision"]},
                                                                   {"requestKey", "mac:restore"}});
    ASSERT_FALSE(restored.contains("error")) << restored.dump();
    EXPECT_EQ(service->call("get_task", {{"id", t["id"]}})["data"]["task"]["status"], "To do");
    EXPECT_EQ(waitForState(t, "canceled")["summary"], "Stopped at your request.");
}

TEST_F(AgentRunTest, TheDeliveryCheckHandsAWaitingRequestToTheAssignedRun)
{
    fake.script(claudeTurn("First pass done."), "claude");
    start();
    const Value t = send("Check", "claude-code");
    waitForState(t, "review");
    ASSERT_EQ(service->call("get_task", {{"id", t["id"]}})["data"]["task"]["status"], "In progress");
    EXPECT_EQ(service->call("check_task_comments")["data"]["queued"], 0) << "nothing waits yet";

    // Written without notifying the agent: it waits for the check.
    const Value added = service->call("add_user_comment", {{"taskId", t["id"]},
                                                           {"text", "Also the docs"},
                                                           {"images", Value::array()},
                                                           {"notifyAgent", false},
                                                           {"requestKey", "B7F1C2D0-0000-4000-8000-000000000001"}});
    ASSERT_FALSE(added.contains("error")) << added.dump();
    EXPECT_EQ(commentWithText(comments(t), "Also the docs")["delivery"], "pending");

    fake.script(claudeTurn("Docs done."), "claude");
    EXPECT_EQ(service->call("check_task_comments")["data"]["queued"], 1);
    waitForRun(t, [](const Value &run) { return run["state"] == "review" && run["summary"] == "Docs done."; });
    EXPECT_EQ(commentWithText(comments(t), "Also the docs")["delivery"], "delivered");
    EXPECT_EQ(service->call("check_task_comments")["data"]["queued"], 0) << "a delivered request goes once";
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 2u);
    const Json argv = records[1]["argv"];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--resume=sess-1"), argv.end());
}

TEST_F(AgentRunTest, ARequestAFailedRunNeverTookWaitsForReviewAndARetry)
{
    fake.script(then(claudeOpening(), {expect({{"type", "user"}}), {{"exit", 3}}}), "claude");
    start();
    const Value t = send("Fail", "claude-code");
    waitForState(t, "working");
    service->call("add_user_comment", {{"taskId", t["id"]},
                                       {"text", "Try the other fix"},
                                       {"images", Value::array()},
                                       {"notifyAgent", true},
                                       {"requestKey", "B7F1C2D0-0000-4000-8000-000000000002"}});
    waitForState(t, "failed");
    const Value held = commentWithText(comments(t), "Try the other fix");
    ASSERT_EQ(held["delivery"], "needs-review");
    EXPECT_EQ(service->call("check_task_comments")["data"]["queued"], 0) << "a failing run is not resumed by itself";

    const Value retried = service->call("retry_task_comment", {{"id", held["id"]}, {"requestKey", "mac:retry-1"}});
    ASSERT_FALSE(retried.contains("error")) << retried.dump();
    EXPECT_EQ(commentWithText(comments(t), "Try the other fix")["delivery"], "pending");
    EXPECT_EQ(service->call("retry_task_comment", {{"id", held["id"]}, {"requestKey", "mac:retry-2"}})["error"]["code"],
              "INVALID_ARGUMENT");
}

TEST_F(AgentRunTest, AnIsolatedStartRunsTheAgentInTheTasksOwnCheckout)
{
    // A project folder whose name would do harm if it ever reached a shell.
    work = work.parent_path() / "project $(touch pwned); `touch pwned`";
    std::filesystem::create_directories(work);
    gitIn(work, {"init", "-q"});
    std::ofstream(work / "README.md") << "hello\n";
    gitIn(work, {"add", "README.md"});
    gitIn(work, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "first"});
    const std::string head = gitIn(work, {"rev-parse", "HEAD"});

    fake.script(claudeTurn("Done in my own checkout."), "claude");
    start();
    const Value t = service->call("create_task", {{"boardId", boardId},
                                                  {"title", "Isolated"},
                                                  {"notes", "Notes"},
                                                  {"status", "To do"},
                                                  {"priority", "None"},
                                                  {"issueType", "Issue"},
                                                  {"requestKey", "mac:iso"}})["data"]["task"];
    const Value start{{"id", t["id"]},
                      {"expectedRevision", t["revision"]},
                      {"status", "Sent to agent"},
                      {"agent", "claude-code"},
                      {"dispatchComment", "Please fix it"},
                      {"requestKey", "mac:composer:iso"}};
    const Value moved = service->call("native_start_isolated_task", start);
    ASSERT_FALSE(moved.contains("error")) << moved.dump();
    EXPECT_EQ(service->call("native_start_isolated_task", start)["data"], moved["data"])
        << "a retry returns the first reply";

    const Value run = waitForState(t, "review");
    const std::filesystem::path checkout = profile / "Task Workspaces" / t["id"].get<std::string>();
    EXPECT_EQ(run["taskWorkspace"]["worktree"], checkout.string());
    EXPECT_EQ(run["workingFolder"], checkout.string());
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 1u) << "one run for the request and its retry";
    EXPECT_EQ(records[0]["cwd"], checkout.string());
    EXPECT_TRUE(std::filesystem::exists(checkout / "README.md"));
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "--abbrev-ref", "HEAD"}), "quillmere/task-" + t["id"].get<std::string>());
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(gitIn(work, {"rev-parse", "--abbrev-ref", "HEAD"}).rfind("quillmere/", 0), std::string::npos)
        << "the project's own checkout stays on its branch";
    for (const auto &folder : {work, work.parent_path(), profile})
        EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));

    // The next isolated start of the task continues in the same checkout,
    // with what the agent left there.
    std::ofstream(checkout / "notes.txt") << "left by the agent\n";
    fake.script(claudeTurn("Second pass."), "claude");
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    Value again = start;
    again["expectedRevision"] = task["revision"];
    again["requestKey"] = "mac:composer:iso-2";
    ASSERT_FALSE(service->call("native_start_isolated_task", again).contains("error"));
    EXPECT_EQ(waitForRun(t, [&](const Value &r) { return r["id"] != run["id"] && r["state"] == "review"; })
                  ["workingFolder"],
              checkout.string());
    EXPECT_TRUE(std::filesystem::exists(checkout / "notes.txt"));

    // The options say so; a council needs only an installed agent.
    const Value options = service->call("native_agent_options", {{"boardId", boardId}})["data"];
    EXPECT_EQ(options["supportsTaskIsolation"], true);
    EXPECT_EQ(options["supportsAgentActions"], true);
    EXPECT_EQ(options["supportsAgentCouncil"], true);
    EXPECT_EQ(options["supportsCodexGoals"], false);
}

TEST_F(AgentRunTest, AnIsolatedStartOutsideAGitRepositoryChangesNothing)
{
    start();
    const Value t = service->call("create_task", {{"boardId", boardId},
                                                  {"title", "Plain folder"},
                                                  {"notes", "Notes"},
                                                  {"status", "To do"},
                                                  {"priority", "None"},
                                                  {"issueType", "Issue"},
                                                  {"requestKey", "mac:plain"}})["data"]["task"];
    const Value reply = service->call("native_start_isolated_task", {{"id", t["id"]},
                                                                     {"expectedRevision", t["revision"]},
                                                                     {"status", "Sent to agent"},
                                                                     {"agent", "claude-code"},
                                                                     {"requestKey", "mac:composer:plain"}});
    EXPECT_EQ(reply["error"]["code"], "NOT_A_REPOSITORY");
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(work.string()), std::string::npos);
    const Value task = service->call("get_task", {{"id", t["id"]}})["data"]["task"];
    EXPECT_EQ(task["status"], "To do");
    EXPECT_EQ(task["revision"], t["revision"]);
    EXPECT_TRUE(runOf(t).is_null());
    EXPECT_TRUE(fake.records().empty());
}

// An agent's output is outside input. A line nested 100,000 deep, where each
// protocol keeps structured values (a tool's input, a call's arguments), ends
// its run with a sentence saying so; the service and the runs after it go on.
TEST_F(AgentRunTest, ALineNestedTooDeepEndsItsRunWithASentenceAndTheServiceGoesOn)
{
    const auto deep = [](Json line) { return Json{{"deepLine", {{"line", std::move(line)}}}}; };
    fake.script(then(claudeOpening(),
                     {deep({{"type", "assistant"},
                            {"message",
                             {{"id", "m1"},
                              {"content",
                               {{{"type", "tool_use"}, {"id", "t1"}, {"name", "Write"}, {"input", {{"content", "{{deep}}"}}}}}}}}}),
                      {{"waitEof", true}}}),
                "claude");
    fake.script(then(codexOpening(),
                     {deep({{"method", "item/started"},
                            {"params", {{"item", {{"type", "mcpToolCall"}, {"id", "i1"}, {"arguments", "{{deep}}"}}}}}}),
                      {{"waitEof", true}}}),
                "codex");
    fake.script(then(geminiOpening(),
                     {deep({{"jsonrpc", "2.0"},
                            {"method", "session/update"},
                            {"params",
                             {{"sessionId", "sess-g"},
                              {"update", {{"sessionUpdate", "tool_call"}, {"toolCallId", "c1"}, {"rawInput", "{{deep}}"}}}}}}),
                      {{"waitEof", true}}}),
                "gemini");
    start();
    const std::pair<const char *, const char *> cases[] = {
        {"claude-code", "Claude Code"}, {"codex", "Codex"}, {"gemini", "Gemini"}};
    for (const auto &[agent, name] : cases) {
        SCOPED_TRACE(agent);
        const Value t = send(std::string("Deep ") + agent, agent);
        const Value run = waitForState(t, "failed");
        EXPECT_EQ(run["summary"], std::string(name) + " wrote a line nested deeper than 64 levels, so the run was stopped.");
    }
    EXPECT_TRUE(service->call("snapshot").contains("data"));
}

// Valid JSON that a strict parser refuses: half an emoji as Node writes it and
// numbers past the largest double. The text reads with U+FFFD, the number as
// absent, and the run ends as the agent ended it.
TEST_F(AgentRunTest, ALoneSurrogateOrAHugeNumberNeverFailsTheRun)
{
    const std::string half = "Done \\ud83d";
    fake.script(then(claudeOpening(),
                     {say(R"({"type":"assistant","message":{"id":"m1","model":"claude","content":[{"type":"text","text":")"
                          + half + R"("}],"usage":{"input_tokens":1e400,"output_tokens":5}}})"),
                      say(R"({"type":"result","subtype":"success","is_error":false,"result":")" + half
                          + R"(","total_cost_usd":1e400,"usage":{"input_tokens":1e400,"output_tokens":5}})"),
                      {{"waitEof", true}}}),
                "claude");
    fake.script(then(codexOpening(),
                     {say(R"({"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":")" + half + R"("}})"),
                      say(R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"total":{"inputTokens":1e400,"outputTokens":5}}}})"),
                      say(R"({"method":"item/completed","params":{"item":{"type":"agentMessage","id":"m1","text":")" + half
                          + R"("}}})"),
                      say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
                      {{"waitEof", true}}}),
                "codex");
    fake.script(then(geminiOpening(),
                     {say(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"sess-g","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":")"
                          + half + R"("}}}})"),
                      say(R"({"jsonrpc":"2.0","id":{{p}},"result":{"stopReason":"end_turn","_meta":{"quota":{"token_count":{"input_tokens":1e400,"output_tokens":5}}}}})"),
                      {{"waitEof", true}}}),
                "gemini");
    start();
    for (const char *agent : {"claude-code", "codex", "gemini"}) {
        SCOPED_TRACE(agent);
        const Value t = send(std::string("Half ") + agent, agent);
        const Value run = waitForState(t, "review");
        EXPECT_EQ(run["summary"], "Done \xEF\xBF\xBD");
        EXPECT_EQ(run["usage"]["outputTokens"], 5);
        EXPECT_EQ(waitForText(t, "Done")["text"], "Done \xEF\xBF\xBD");
    }
}

// A command whose output streams in a flood of deltas: its row keeps the
// newest output, where the error shows, marked as cut at its start.
TEST_F(AgentRunTest, AFloodOfDeltasKeepsTheNewestOutputInItsRow)
{
    const Json codexDelta{{"method", "item/commandExecution/outputDelta"},
                          {"params", {{"itemId", "call-1"}, {"delta", "line {{i}} of a build log that goes on and on\n"}}}};
    const Json geminiChunk{{"jsonrpc", "2.0"},
                           {"method", "session/update"},
                           {"params",
                            {{"sessionId", "sess-g"},
                             {"update",
                              {{"sessionUpdate", "agent_message_chunk"},
                               {"content", {{"type", "text"}, {"text", "line {{i}} of a very long reply\n"}}}}}}}};
    fake.script(then(codexOpening(),
                     {say({{"method", "item/started"},
                           {"params", {{"item", {{"type", "commandExecution"}, {"id", "call-1"}, {"command", "make"}}}}}}),
                      {{"flood", {{"count", 20'000}, {"line", codexDelta}}}},
                      say({{"method", "item/commandExecution/outputDelta"},
                           {"params", {{"itemId", "call-1"}, {"delta", "error: the build broke\n"}}}}),
                      say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
                      {{"waitEof", true}}}),
                "codex");
    fake.script(then(geminiOpening(),
                     {{{"flood", {{"count", 20'000}, {"line", geminiChunk}}}},
                      say({{"jsonrpc", "2.0"},
                           {"method", "session/update"},
                           {"params",
                            {{"sessionId", "sess-g"},
                             {"update",
                              {{"sessionUpdate", "agent_message_chunk"},
                               {"content", {{"type", "text"}, {"text", "and that is the end."}}}}}}}}),
                      say({{"jsonrpc", "2.0"}, {"id", "{{p}}"}, {"result", {{"stopReason", "end_turn"}}}}),
                      {{"waitEof", true}}}),
                "gemini");
    start();
    const std::pair<const char *, const char *> cases[] = {{"codex", "error: the build broke\n"},
                                                           {"gemini", "and that is the end."}};
    for (const auto &[agent, newest] : cases) {
        SCOPED_TRACE(agent);
        const Value t = send(std::string("Flood ") + agent, agent);
        waitForState(t, "review");
        const Value row = waitForText(t, newest);
        ASSERT_FALSE(row.is_null());
        const std::string text = row["text"];
        EXPECT_TRUE(text.starts_with("…"));
        EXPECT_TRUE(text.ends_with(newest));
        EXPECT_LE(text.size(), 256u * 1024);
        EXPECT_EQ(text.find("line 0 "), std::string::npos) << text.substr(0, 200);
    }
}
