// The supervisor with the real adapters and the fake agent: how a run ends,
// how a stop escalates, how runs share a folder, and what a restart finds.
#include "tests/workspace-service/RunnerFixture.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/runner/RunStore.h"

#include <algorithm>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
using Json = nlohmann::json;

namespace {

std::vector<Json> with(std::vector<Json> steps, std::initializer_list<Json> more)
{
    steps.insert(steps.end(), more);
    return steps;
}

// What the task's latest run wrote to its log so far (the agent's stderr).
std::string logText(const Value &run)
{
    if (!run.is_object() || !run.contains("logPath"))
        return {};
    std::ifstream log(run["logPath"].get<std::string>());
    return std::string(std::istreambuf_iterator<char>(log), {});
}

} // namespace

TEST_F(RunnerTest, EachWayARunEndsLeavesItsStateAndSummary)
{
    const struct
    {
        const char *name;
        std::vector<Json> steps;
        const char *state;
        const char *summary; // the start of it
    } cases[] = {
        {"a finished turn",
         with(claudeOpening(), {claudeReply("m1", "Fixed it."), claudeResult("Fixed it."), {{"waitEof", true}}}),
         "review", "Fixed it."},
        {"the tool's own failure",
         with(claudeOpening(), {claudeResult("Not logged in · Please run /login", true), {{"waitEof", true}}}),
         "failed", "Not logged in · Please run /login"},
        {"a crash mid-turn", with(claudeOpening(), {claudeReply("m1", "Working"), {{"signal", SIGKILL}}}), "failed",
         ""},
        {"a non-zero exit", with(claudeOpening(), {{{"exit", 3}}}), "failed", ""},
        {"an over-long line", with(claudeOpening(), {{{"longLine", 9 * 1024 * 1024}}, {{"waitEof", true}}}), "failed",
         ""},
        {"garbage", with(claudeOpening(), {{{"raw", "this is not json\n"}}, {{"waitEof", true}}}), "failed", ""},
        {"an exit mid-line", with(claudeOpening(), {{{"raw", "{\"type\":\"assis"}}, {{"exit", 0}}}), "failed", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.steps);
        const Value t = send(c.name);
        ASSERT_TRUE(waitForState(t, c.state));
        const Value run = runOf(t);
        const std::string summary = run["summary"];
        EXPECT_TRUE(summary.starts_with(c.summary)) << summary;
        EXPECT_FALSE(summary.empty());
        EXPECT_FALSE(run.contains("stopRequestedAt"));
        EXPECT_TRUE(waitUntil([&] { return liveAgents().empty(); }));
        // The agent took the task up in every case; the service goes on after each.
        EXPECT_EQ(findTask(t["id"])["status"], "In progress");
    }
    EXPECT_EQ(ok("native_update_work_pending")["pending"], false);
}

// Claude Code refuses full access to root and exits at once: the run fails
// with its words, without starting it.
TEST_F(RunnerTest, FullAccessForClaudeAsRootFailsAtOnceWithClaudesWords)
{
    const struct
    {
        bool asRoot;
        const char *mode;
        const char *state;
    } cases[] = {{true, "full-access", "failed"}, {false, "full-access", "review"}, {true, "manual", "review"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.asRoot ? " as root" : ""));
        runsAsRoot = c.asRoot;
        reopen({fake.binFolder()});
        ok("set_agent_settings",
           {{"defaultAgent", "claude-code"}, {"workingFolder", work.string()}, {"permissionMode", c.mode}});
        script(with(claudeOpening(), {claudeResult("Done."), {{"waitEof", true}}}));
        const std::size_t started = fake.records().size();
        const Value t = send(std::string("As ") + c.mode);
        ASSERT_TRUE(waitForState(t, c.state));
        if (std::string(c.state) == "failed") {
            EXPECT_EQ(runOf(t)["summary"],
                      "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons");
            EXPECT_EQ(fake.records().size(), started) << "nothing was started";
        }
    }
}

// What an agent starts in a session of its own, without the run marker and
// orphaned at once, ends with the run, however the run ends.
TEST_F(RunnerTest, WhatLeavesTheRunsGroupEndsWithTheRun)
{
    const struct
    {
        const char *name;
        std::vector<Json> steps;
        bool stop;
        const char *state;
    } cases[] = {
        {"a finished turn",
         with(claudeOpening(), {{{"escape", true}}, claudeResult("Done."), {{"waitEof", true}}}), false, "review"},
        {"a stop", with(claudeOpening(), {{{"escape", true}}, {{"ignoreSigterm", true}}, {{"sleepMs", 600'000}}}),
         true, "canceled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.steps);
        const Value t = send(c.name);
        ASSERT_TRUE(waitForState(t, "working"));
        ASSERT_TRUE(waitUntil([&] { return !escapedPids().empty(); }));
        if (c.stop) {
            ok("stop_agent_run", {{"runId", runOf(t)["id"]}});
            clock.advance(std::chrono::seconds(5));
            clock.advance(std::chrono::seconds(5));
        }
        ASSERT_TRUE(waitForState(t, c.state));
        EXPECT_TRUE(waitUntil([&] { return liveAgents().empty(); }));
    }
}

TEST_F(RunnerTest, AnAgentThatNeverAnswersFailsAtItsDeadline)
{
    script({{{"sleepMs", 60'000}}});
    const Value t = send("Silent");
    ASSERT_TRUE(waitUntil([&] { return !fake.records().empty(); }));
    clock.advance(std::chrono::seconds(30)); // the handshake deadline: input closed, then a grace
    clock.advance(std::chrono::seconds(5));  // SIGTERM
    ASSERT_TRUE(waitForState(t, "failed"));
    EXPECT_EQ(runOf(t)["summary"], "Claude Code didn’t answer within 30 seconds.");
}

TEST_F(RunnerTest, AStopEscalatesFromInterruptToSigtermToSigkillOfTheWholeGroup)
{
    // An agent that ignores both the interrupt and SIGTERM, with a grandchild;
    // each notes what it outlived.
    script(with(claudeOpening(), {{{"noteSigterm", true}},
                                  {{"grandchild", true}},
                                  {{"expect", {{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}}},
                                  {{"note", "interrupted"}},
                                  {{"sleepMs", 600'000}}}));
    const auto recorded = [&](const char *key) {
        const auto records = fake.records();
        return std::count_if(records.begin(), records.end(), [&](const auto &r) { return r.contains(key); });
    };
    const Value t = send("Stubborn");
    ASSERT_TRUE(waitForState(t, "working"));
    ASSERT_TRUE(waitUntil([&] { return liveAgents().size() == 2; }));
    ok("stop_agent_run", {{"runId", runOf(t)["id"]}});
    EXPECT_TRUE(runOf(t).contains("stopRequestedAt"));
    ASSERT_TRUE(waitUntil([&] { return recorded("note") == 1; }, quillmere::test::kProcessAnswerMs))
        << "the agent read the interrupt";
    EXPECT_EQ(liveAgents().size(), 2u) << "the interrupt alone ends nothing";
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return recorded("sigterm") == 2; }, quillmere::test::kProcessAnswerMs))
        << "both had SIGTERM";
    EXPECT_EQ(liveAgents().size(), 2u) << "SIGTERM is ignored";
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitForState(t, "canceled"));
    EXPECT_TRUE(waitUntil([&] { return liveAgents().empty(); }));
    const Value run = runOf(t);
    EXPECT_EQ(run["resumableStop"], true);
    EXPECT_FALSE(run.contains("stopRequestedAt"));
    const Value events = ok("native_task_conversation", {{"task", t["id"]}})["events"];
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back()["id"].get<std::string>().starts_with("stopped:"));
    EXPECT_EQ(events.back()["kind"], "state");
}

TEST_F(RunnerTest, AnAnsweredInterruptNeedsNoSignal)
{
    script(with(claudeOpening(), {{{"expect", {{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}}},
                                  {{"out",
                                    {{"type", "result"},
                                     {"subtype", "error_during_execution"},
                                     {"is_error", true},
                                     {"terminal_reason", "aborted_streaming"}}}},
                                  {{"waitEof", true}}}));
    const Value t = send("Polite");
    ASSERT_TRUE(waitForState(t, "working"));
    ok("native_task_stop", {{"runId", runOf(t)["id"]}});
    ASSERT_TRUE(waitForState(t, "canceled"));
    EXPECT_EQ(clock.pending() > 0, true) << "escalation was armed but never needed";
}

TEST_F(RunnerTest, TasksInOneFolderRunOneAtATime)
{
    script(with(claudeOpening(), {{{"expect", {{"type", "never"}}}}}));
    const Value first = send("First");
    ASSERT_TRUE(waitForState(first, "working"));
    const Value second = send("Second");
    // A task in another folder, sent after it, starts: the runs queued
    // before it were looked at first.
    const auto elsewhere = profile.parent_path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ok("set_agent_settings",
       {{"defaultAgent", "claude-code"}, {"workingFolder", elsewhere.string()}, {"permissionMode", "manual"}});
    const Value third = send("Third");
    ASSERT_TRUE(waitForState(third, "working"));
    EXPECT_EQ(runOf(second)["state"], "queued");
    EXPECT_EQ(fake.records().size(), 2u);
    ok("stop_agent_run", {{"runId", runOf(third)["id"]}});
    ASSERT_TRUE(waitForState(third, "canceled"));

    ok("stop_agent_run", {{"runId", runOf(first)["id"]}});
    ASSERT_TRUE(waitForState(first, "canceled"));
    ASSERT_TRUE(waitForState(second, "working"));
    ok("stop_agent_run", {{"runId", runOf(second)["id"]}});
    ASSERT_TRUE(waitForState(second, "canceled"));
}

TEST_F(RunnerTest, ARunActiveWhenTheServiceWentReadsInterruptedAndOffersQueue)
{
    script(with(claudeOpening(), {{{"grandchild", true}}, {{"expect", {{"type", "never"}}}}}));
    const Value t = send("Cut short");
    ASSERT_TRUE(waitForState(t, "working"));
    ASSERT_TRUE(waitUntil([&] { return liveAgents().size() == 2; }));
    reopen({fake.binFolder()});
    EXPECT_TRUE(waitUntil([&] { return liveAgents().empty(); }));
    const Value recovery = ok("get_task_agent_run", {{"taskId", t["id"]}});
    EXPECT_EQ(recovery["run"]["state"], "interrupted");
    EXPECT_EQ(recovery["recovery"]["actions"], Value::array({"queue"}));
}

TEST_F(RunnerTest, TheServiceHandsWaitingRequestsToTheAgentOnItsOwnSchedule)
{
    script(with(claudeOpening(), {claudeReply("m1", "First pass."), claudeResult("First pass."), {{"waitEof", true}}}));
    const Value t = send("Scheduled");
    ASSERT_TRUE(waitForState(t, "review"));
    ok("set_connection", {{"enabled", true}});
    ok("add_user_comment", {{"taskId", t["id"]},
                            {"text", "Also the docs"},
                            {"images", Value::array()},
                            {"notifyAgent", false},
                            {"requestKey", "B7F1C2D0-0000-4000-8000-0000000000AA"}});
    const auto changesBefore = changes;
    script(with(claudeOpening(), {claudeReply("m2", "Docs done."), claudeResult("Docs done."), {{"waitEof", true}}}));
    service->setRequestCheckInterval(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitUntil([&] { return runOf(t)["summary"] == "Docs done."; }, 20'000)) << runOf(t).dump();
    EXPECT_GT(changes, changesBefore) << "the app hears of the check's change";
    EXPECT_EQ(ok("check_task_comments")["queued"], 0);
}

TEST_F(RunnerTest, ARunThatTakesOverAnotherAgentsThreadMarksTheHandOffOnce)
{
    script(
        with(claudeOpening(), {claudeReply("m1", "Carrying on."), claudeResult("Carrying on."), {{"waitEof", true}}}));
    const Value t = task(boardId, "Handed over");
    {
        // As the hand-off's operation leaves it: a queued run naming the agent before.
        Database db = Database::open(WorkspaceService::databasePath(profile));
        insertRun(db, StoredRun{.run = {.id = "run-h",
                                        .taskId = t["id"],
                                        .agent = quillmere::Agent::claude,
                                        .workingFolder = work.string(),
                                        .state = "queued",
                                        .threadId = std::nullopt,
                                        .pickedUpAt = std::nullopt,
                                        .updatedAt = "2026-01-01T00:00:00.000Z",
                                        .summary = "",
                                        .approval = std::nullopt,
                                        .resumableStop = std::nullopt,
                                        .awaitingProvider = std::nullopt,
                                        .codexTurnId = std::nullopt,
                                        .stopRequestedAt = std::nullopt,
                                        .model = std::nullopt,
                                        .effort = std::nullopt,
                                        .usage = std::nullopt,
                                        .taskWorkspace = std::nullopt,
                                        .startCommit = std::nullopt,
                                        .previewUrl = std::nullopt,
                                        .logPath = std::nullopt,
                                        .changes = std::nullopt,
                                        .handoff = quillmere::AgentRun::Handoff{.previousAgent = "codex"}},
                                .createdAt = "2026-01-01T00:00:00.000Z",
                                .permissionMode = "manual",
                                .prompt = "Continue"});
    }
    // Another send makes the supervisor look at the queue.
    const Value other = send("Other");
    ASSERT_TRUE(waitForState(t, "review"));
    ASSERT_TRUE(waitForState(other, "review"));
    const Value events = ok("native_task_conversation", {{"task", t["id"]}})["events"];
    std::vector<Value> notices;
    for (const auto &e : events)
        if (e["id"].get<std::string>().starts_with("handoff:"))
            notices.push_back(e);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["id"], "handoff:run-h");
    EXPECT_EQ(notices[0]["kind"], "state");
    EXPECT_EQ(notices[0]["title"], "Handed off to Claude");
    EXPECT_EQ(notices[0]["text"], "Codex stopped; Claude continues from the conversation so far.");
    EXPECT_EQ(events[0]["id"], "handoff:run-h") << "the divider comes before the new agent's replies";
    const Value others = ok("native_task_conversation", {{"task", other["id"]}})["events"];
    for (const auto &e : others)
        EXPECT_FALSE(e["id"].get<std::string>().starts_with("handoff:")) << "an ordinary start has none";
}

// An agent that closes its output but goes on running can no longer be heard:
// after a grace it is stopped as a stop stops it, its run fails with a
// sentence saying why, and the folder it held is free for the next task.
TEST_F(RunnerTest, AnAgentThatClosesItsOutputButKeepsRunningFailsAndFreesItsFolder)
{
    script(with(claudeOpening(), {claudeReply("m1", "Working on it."), {{"closeOutput", true}}, {{"sleepMs", 600'000}}}),
           "claude");
    script(with(codexOpening(), {{{"waitEof", true}}}), "codex");
    const Value t = send("Gone quiet");
    ASSERT_TRUE(waitUntil([&] { return !ok("native_task_conversation", {{"task", t["id"]}})["events"].empty(); }));
    const Value next = send("Next in the folder", "codex");
    EXPECT_EQ(runOf(next)["state"], "queued");
    int seconds = 0;
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(std::chrono::seconds(1));
        ++seconds;
        return runOf(t)["state"] == "failed";
    }));
    EXPECT_GE(seconds, 10) << "the grace after the output ended, then SIGTERM after a stop's grace";
    EXPECT_EQ(runOf(t)["summary"],
              "Claude Code stopped answering: it closed its output but kept running, so the run was stopped.");
    ASSERT_TRUE(waitForState(next, "working"));
    ok("stop_agent_run", {{"runId", runOf(next)["id"]}});
    ASSERT_TRUE(waitForState(next, "canceled"));
}

// A request the agent makes once it was asked to stop goes unanswered: the
// stop closed the agent's input with the interrupt, so nothing more reaches
// it, and the run reads "Stopping…" to the end, never "needs input".
TEST_F(RunnerTest, APermissionRequestAfterAStopGoesUnansweredAndTheRunStaysStopping)
{
    script(with(claudeOpening(),
                {{{"expect", {{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}}},
                 say({{"type", "control_request"},
                      {"request_id", "late"},
                      {"request", {{"subtype", "can_use_tool"}, {"tool_name", "Bash"}, {"input", {{"command", "ls"}}}}}}),
                 claudeReply("m1", "Asked after the stop."),
                 {{"waitEof", true}, {"report", true}},
                 {{"sleepMs", 600'000}}}));
    const Value t = send("Late question");
    ASSERT_TRUE(waitForState(t, "working"));
    ok("stop_agent_run", {{"runId", runOf(t)["id"]}});
    ASSERT_TRUE(waitUntil([&] {
        const Value events = ok("native_task_conversation", {{"task", t["id"]}})["events"];
        return !events.empty() && events.back()["text"] == "Asked after the stop.";
    }));
    const Value run = runOf(t);
    EXPECT_EQ(run["state"], "working");
    EXPECT_TRUE(run.contains("stopRequestedAt"));
    EXPECT_FALSE(run.contains("approval"));
    // After the interrupt the agent read nothing more: its input ended.
    ASSERT_TRUE(waitUntil([&] { return logText(runOf(t)).find("fake-agent: input ended") != std::string::npos; }));
    EXPECT_EQ(logText(runOf(t)).find("fake-agent: read"), std::string::npos) << logText(runOf(t));
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitForState(t, "canceled"));
}

// With the agent connection switched off, no agent starts by itself, as none
// starts from a send: it could not reach its task. A run that waited in the
// queue fails with the sentence a send is refused with, so the user sees why
// and can resume it once the connection is on.
TEST_F(RunnerTest, AQueuedRunFailsRatherThanStartWhileTheConnectionIsOff)
{
    script(with(claudeOpening(), {{{"expect", {{"type", "never"}}}}}));
    const Value first = send("First");
    ASSERT_TRUE(waitForState(first, "working"));
    const Value second = send("Second");
    EXPECT_EQ(runOf(second)["state"], "queued");

    ok("set_connection", {{"enabled", false}});
    ok("stop_agent_run", {{"runId", runOf(first)["id"]}});
    ASSERT_TRUE(waitForState(first, "canceled"));
    ASSERT_TRUE(waitForState(second, "failed"));
    EXPECT_EQ(runOf(second)["summary"], "Connect MCP in Settings on your computer to use agents.");
    EXPECT_EQ(fake.records().size(), 1u) << "only the first agent ever started";
}

// A request sent while a run ends waits for that run to end and then resumes
// its thread; with the connection switched off meanwhile it does not. It
// stays pending for the delivery check, which hands it over once the
// connection is on again.
TEST_F(RunnerTest, ARequestSentWhileTheRunEndedWaitsWhileTheConnectionIsOff)
{
    script(with(claudeOpening(), {claudeReply("m1", "First pass."),
                                  claudeResult("First pass."),
                                  {{"waitEof", true}, {"report", true}},
                                  {{"sleepMs", 600'000}}}));
    const Value t = send("Ending");
    // The turn is over and the agent's input closed: the run is ending.
    ASSERT_TRUE(waitUntil([&] { return logText(runOf(t)).find("fake-agent: input ended") != std::string::npos; }));
    ok("add_user_comment", {{"taskId", t["id"]},
                            {"text", "One more thing"},
                            {"images", Value::array()},
                            {"notifyAgent", true},
                            {"requestKey", "B7F1C2D0-0000-4000-8000-0000000000BB"}});
    ok("set_connection", {{"enabled", false}});
    clock.advance(std::chrono::seconds(5)); // the agent lingers: SIGTERM ends it
    ASSERT_TRUE(waitForState(t, "review"));
    // The run's end looks for messages to resume it with at the loop's next
    // turn: once that has passed, it has decided.
    const std::string runId = runOf(t)["id"];
    ASSERT_TRUE(waitUntil([&] { return !service->runs()->live(runId); }, quillmere::test::kProcessAnswerMs));
    ASSERT_TRUE(quillmere::test::processEventsPast());
    EXPECT_EQ(runOf(t)["state"], "review") << "resumed with the connection off: " << runOf(t).dump();
    EXPECT_EQ(fake.records().size(), 1u);
    const Value comments = ok("list_task_comments", {{"taskId", t["id"]}})["comments"];
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(comments.back()["text"], "One more thing");
    EXPECT_EQ(comments.back()["delivery"], "pending");

    ok("set_connection", {{"enabled", true}});
    script(with(claudeOpening(), {claudeReply("m2", "Done too."), claudeResult("Done too."), {{"waitEof", true}}}));
    EXPECT_EQ(ok("check_task_comments")["queued"], 1);
    EXPECT_TRUE(waitUntil([&] { return runOf(t)["summary"] == "Done too."; })) << runOf(t).dump();
}
