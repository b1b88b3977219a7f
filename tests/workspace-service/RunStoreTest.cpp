// Runs, approvals and conversations as the store keeps them, without agents:
// what a send records, how conversations page, and what backups, restores
// and purges do with run data.
#include "workspace-service/runner/RunStore.h"

#include "service/records/Conversation.h"
#include "service/records/Workspace.h"
#include "tests/support/Deadlines.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunFiles.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace quillmere;
using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

namespace {

class RunStoreTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        tools = profile.parent_path() / "bin";
        std::filesystem::create_directories(tools);
        for (const char *tool : {"claude", "codex", "gemini"}) {
            std::ofstream(tools / tool) << "#!/bin/sh\n";
            ::chmod((tools / tool).c_str(), 0755);
        }
        reopen({tools});
        ok("set_connection", {{"enabled", true}});
        ok("set_agent_settings", {{"defaultAgent", "claude-code"},
                                  {"workingFolder", profile.parent_path().string()},
                                  {"permissionMode", "manual"}});
        boardId = board("Home");
    }

    Value sendToAgent(const std::string &title, const std::string &comment = "Go")
    {
        const Value t = task(boardId, title);
        ok("move_task", {{"id", t["id"]},
                         {"expectedRevision", t["revision"]},
                         {"status", "Sent to agent"},
                         {"agent", "codex"},
                         {"model", "gpt-5"},
                         {"effort", "high"},
                         {"dispatchComment", comment}});
        return t;
    }

    // The store's own connection, for what no operation writes: what agents say.
    Database db() { return Database::open(WorkspaceService::databasePath(profile)); }

    void setRun(const std::string &runId, const std::function<void(StoredRun &)> &change)
    {
        Database store = db();
        auto run = *loadRun(store, runId);
        change(run);
        saveRun(store, run);
    }

    std::filesystem::path tools;
    std::string boardId;
};

} // namespace

TEST_F(RunStoreTest, SendingQueuesOneRunWithItsSettingsAndDispatchComment)
{
    const Value t = sendToAgent("Fix the build");
    const auto workspace = pairwell::json::decodeAs<Workspace>(snapshot());
    ASSERT_EQ(workspace.agentRuns.size(), 1u);
    const AgentRun &run = workspace.agentRuns[0];
    EXPECT_EQ(run.state, "queued");
    EXPECT_EQ(run.agent, Agent::codex);
    EXPECT_EQ(run.model, "gpt-5");
    EXPECT_EQ(run.effort, "high");
    EXPECT_EQ(run.workingFolder, profile.parent_path().string());
    EXPECT_EQ(workspace.agentAssignments.at(t["id"]), run.id);
    const Value comments = ok("list_task_comments", {{"taskId", t["id"]}})["comments"];
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]["text"], "Go");
    EXPECT_EQ(comments[0]["delivery"], "pending");
    EXPECT_EQ(ok("native_update_work_pending")["pending"], true);

    // One run at a time per task.
    const Value again =
        error("move_task",
              {{"id", t["id"]}, {"expectedRevision", findTask(t["id"])["revision"]}, {"status", "Sent to agent"}});
    EXPECT_EQ(again["code"], "CONFLICT");

    // A service that cannot run it finds it interrupted, and it has no thread to resume.
    reopen({tools});
    const Value recovery = ok("get_task_agent_run", {{"taskId", t["id"]}});
    EXPECT_EQ(recovery["run"]["state"], "interrupted");
    EXPECT_EQ(recovery["recovery"]["actions"], Value::array());
    EXPECT_EQ(ok("native_update_work_pending")["pending"], false);
    EXPECT_EQ(ok("get_task_agent_run", {{"taskId", task(boardId, "Idle")["id"]}}), nullptr);
}

// The board's agent badge follows the newest run of each open task; a task
// in "Done" and a task never sent carry none.
TEST_F(RunStoreTest, EachOpenTaskIsAssignedItsNewestRunAndNoOtherTaskOne)
{
    const Value twice = sendToAgent("Sent twice");
    const Value done = sendToAgent("Sent and done");
    task(boardId, "Never sent");
    const auto before = pairwell::json::decodeAs<Workspace>(snapshot());
    const std::string newest = before.agentAssignments.at(twice["id"]);
    {
        Database store = db();
        StoredRun older = *loadRun(store, newest);
        older.run.id = "older-run";
        older.createdAt = "2001-01-01T00:00:00.000Z";
        insertRun(store, older);
        store.query("UPDATE tasks SET status = 'Done' WHERE id = ?1").bind(done["id"].get<std::string>()).run();
    }
    const auto workspace = pairwell::json::decodeAs<Workspace>(snapshot());
    EXPECT_EQ(workspace.agentAssignments, (std::map<std::string, std::string>{{twice["id"], newest}}));
    EXPECT_EQ(workspace.agentRuns.size(), 3u);
}

TEST_F(RunStoreTest, RecoveryOffersQueueForAThreadAndReopensADoneTask)
{
    const Value t = sendToAgent("Resume me");
    reopen({tools});
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    setRun(runId, [](StoredRun &r) { r.run.threadId = "thread-1"; });
    ok("force_complete_task", {{"id", t["id"]}});
    const auto recovery = pairwell::json::decodeAs<TaskAgentRecovery>(ok("get_task_agent_run", {{"taskId", t["id"]}}));
    EXPECT_EQ(recovery.recovery.actions, std::vector<std::string>{"queue"});
    EXPECT_EQ(recovery.recovery.requiresReopen, true);

    const std::int64_t revision = findTask(t["id"])["revision"];
    Value resume{{"taskId", t["id"]}, {"expectedRunId", runId},  {"expectedRevision", revision},
                 {"mode", "queue"},   {"message", " Carry on "}, {"requestKey", "mac:composer:1"}};
    EXPECT_EQ(error("recover_agent_run", resume)["code"], "CONFLICT"); // closed, not reopened
    resume["expectedRunId"] = "other";
    resume["reopenClosed"] = true;
    EXPECT_EQ(error("recover_agent_run", resume)["code"], "CONFLICT"); // not the run shown
    resume["expectedRunId"] = runId;
    resume["mode"] = "now";
    EXPECT_EQ(error("recover_agent_run", resume)["code"], "INVALID_ARGUMENT"); // "queue" is the one mode
    resume["mode"] = "queue";
    resume["expectedRevision"] = revision - 1;
    EXPECT_EQ(error("recover_agent_run", resume)["code"], "CONFLICT"); // the task moved on
    resume["expectedRevision"] = revision;
    ok("recover_agent_run", resume);
    ok("recover_agent_run", resume); // the same request again: answered, not repeated
    EXPECT_EQ(findTask(t["id"])["status"], "In progress");
    EXPECT_EQ(snapshot()["agentRuns"][0]["state"], "queued");
    const Value comments = ok("list_task_comments", {{"taskId", t["id"]}})["comments"];
    EXPECT_EQ(comments.back()["text"], "Carry on");
    EXPECT_EQ(std::count_if(comments.begin(), comments.end(), [](const Value &c) { return c["text"] == "Carry on"; }),
              1);
    EXPECT_EQ(error("recover_agent_run", {{"taskId", t["id"]},
                                          {"expectedRunId", runId},
                                          {"expectedRevision", findTask(t["id"])["revision"]},
                                          {"mode", "queue"},
                                          {"message", ""},
                                          {"reopenClosed", false},
                                          {"requestKey", "mac:composer:2"}})["code"],
              "CONFLICT"); // the run is queued again: nothing to resume
}

// Resuming a run or notifying its agent starts the agent as a send does: with
// the connection off it could not reach its task, so both are refused as a
// send is, and nothing is stored (the app keeps the user's draft).
TEST_F(RunStoreTest, ResumingAndNotifyingAreRefusedWhileTheAgentConnectionIsOff)
{
    const Value t = sendToAgent("Resume me");
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    setRun(runId, [](StoredRun &r) {
        r.run.state = "review";
        r.run.threadId = "thread-1";
    });
    ok("set_connection", {{"enabled", false}});
    const Value before = ok("list_task_comments", {{"taskId", t["id"]}})["comments"];
    const Value refusals[] = {
        error("recover_agent_run", {{"taskId", t["id"]},
                                    {"expectedRunId", runId},
                                    {"expectedRevision", findTask(t["id"])["revision"]},
                                    {"mode", "queue"},
                                    {"message", "Carry on"},
                                    {"requestKey", "mac:composer:off-1"}}),
        error("add_user_comment", {{"taskId", t["id"]},
                                   {"text", "Also this"},
                                   {"notifyAgent", true},
                                   {"requestKey", "mac:composer:off-2"}}),
    };
    for (const Value &refused : refusals) {
        EXPECT_EQ(refused["code"], "MCP_DISABLED");
        EXPECT_EQ(refused["message"], "Connect MCP in Settings on your computer to use agents.");
        EXPECT_EQ(refused["rejected"], true);
    }
    EXPECT_EQ(ok("list_task_comments", {{"taskId", t["id"]}})["comments"], before);
    EXPECT_EQ(snapshot()["agentRuns"][0]["state"], "review");

    // A request that notifies no agent is kept as ever.
    ok("add_user_comment", {{"taskId", t["id"]}, {"text", "For later"}, {"notifyAgent", false}});
    EXPECT_EQ(ok("list_task_comments", {{"taskId", t["id"]}})["comments"].back()["text"], "For later");
}

TEST_F(RunStoreTest, ConversationPagesForwardAndBackWithoutLosingUpdatedEvents)
{
    const Value t = sendToAgent("Chatty");
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    {
        Database store = db();
        Transaction tx(store);
        for (int i = 0; i < 450; ++i)
            upsertEvent(store, {.id = runId + ":output:" + std::to_string(i),
                                .taskId = t["id"],
                                .runId = runId,
                                .kind = "output",
                                .title = "ls",
                                .text = "line " + std::to_string(i),
                                .createdAt = "2026-01-01T00:00:00." + std::to_string(100 + i % 800) + "Z"});
        upsertEvent(store, {.id = runId + ":child:thread:c1",
                            .taskId = t["id"],
                            .runId = runId,
                            .kind = "child",
                            .title = "Helper",
                            .text = R"({"name":"Helper","state":"running"})",
                            .createdAt = "2026-01-01T00:00:01.000Z"});
        // An update in place keeps its id and first time, and takes a new seq.
        upsertEvent(store, {.id = runId + ":output:3",
                            .taskId = t["id"],
                            .runId = runId,
                            .kind = "output",
                            .title = "ls",
                            .text = "line 3, longer",
                            .createdAt = "ignored"});
        tx.commit();
    }
    const auto page = [&](Value input) {
        input["task"] = t["id"];
        return pairwell::json::decodeAs<ConversationPage>(ok("native_task_conversation", input));
    };
    // Forward from the start: every event once per seq, the updated one last.
    std::int64_t cursor = 0;
    std::vector<ConversationEvent> seen;
    int pages = 0;
    for (bool more = true; more; ++pages) {
        const auto p = page({{"after", cursor}, {"childRun", runId}});
        ASSERT_TRUE(p.children);
        EXPECT_EQ(p.children->size(), 1u);
        if (!p.events.empty())
            cursor = p.events.back().seq;
        seen.insert(seen.end(), p.events.begin(), p.events.end());
        more = p.hasMore;
        ASSERT_LT(pages, 10) << "hasMore without progress";
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen.size(), 451u);
    EXPECT_EQ(seen.back().text, "line 3, longer");
    EXPECT_EQ(seen.back().createdAt, "2026-01-01T00:00:00.103Z");
    for (std::size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT(seen[i - 1].seq, seen[i].seq);
    EXPECT_FALSE(page({{"after", cursor}}).hasMore);

    // Without a cursor: the newest page, and where the older ones start.
    const auto newest = page(Value::object());
    EXPECT_EQ(newest.events.size(), std::size_t(kConversationPageSize));
    EXPECT_EQ(newest.events.back().seq, cursor);
    EXPECT_FALSE(newest.hasMore);
    EXPECT_FALSE(newest.children);
    std::size_t total = newest.events.size();
    for (auto before = newest.before; before;) {
        const auto older = page({{"before", *before}});
        EXPECT_LT(older.events.back().seq, *before);
        total += older.events.size();
        before = older.before;
    }
    EXPECT_EQ(total, 451u);
    EXPECT_EQ(error("native_task_conversation", {{"task", t["id"]}, {"after", 1}, {"before", 5}})["code"],
              "INVALID_ARGUMENT");
}

TEST_F(RunStoreTest, BackupsCarryRunsAndRestoredActiveRunsReadInterrupted)
{
    const Value t = sendToAgent("Backed up");
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    {
        Database store = db();
        auto run = *loadRun(store, runId);
        run.run.state = "needs-input";
        run.run.threadId = "th";
        saveRun(store, run);
        setUsage(store, runId,
                 {.scope = AgentRun::Usage::Scope::turn,
                  .inputTokens = 10,
                  .outputTokens = 2,
                  .contextLimit = std::nullopt,
                  .contextUsed = std::nullopt,
                  .costEstimateUSD = 0.25});
        insertApproval(store,
                       {.runId = runId,
                        .requestId = "req-1",
                        .approval = {.id = "a1",
                                     .title = "Which database?",
                                     .details = "",
                                     .canApprove = true,
                                     .questions =
                                         std::vector<AgentRun::Approval::Question>{
                                             {.id = "q",
                                              .text = "Which?",
                                              .multiple = false,
                                              .options = {{.id = "SQLite", .title = "SQLite", .details = "file"}}}},
                                     .requestDigest = std::nullopt,
                                     .canReviewRemotely = std::nullopt}},
                       "2026-01-01T00:00:00.000Z");
        upsertEvent(store, {.id = runId + ":message:m1",
                            .taskId = t["id"],
                            .runId = runId,
                            .kind = "message",
                            .title = "Codex",
                            .text = "Hello",
                            .createdAt = "2026-01-01T00:00:00.000Z"});
    }
    const Value live = snapshot()["agentRuns"][0];
    EXPECT_EQ(live["approval"]["questions"][0]["options"][0]["details"], "file");
    EXPECT_EQ(live["usage"]["costEstimateUSD"], 0.25);

    const auto folder = profile.parent_path() / "exports";
    std::filesystem::create_directories(folder);
    const std::string path = ok("create_backup", {{"destination", folder.string()}, {"format", "json"}})["path"];
    ok("force_complete_task", {{"id", t["id"]}});
    const Value preview = ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", path}});
    ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "R1"}});

    const Value restored = snapshot()["agentRuns"][0];
    EXPECT_EQ(restored["state"], "interrupted");
    EXPECT_FALSE(restored.contains("approval"));
    EXPECT_EQ(restored["usage"]["inputTokens"], 10);
    EXPECT_EQ(restored["threadId"], "th");
    const Value events = ok("native_task_conversation", {{"task", t["id"]}})["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["text"], "Hello");

    // A file from before runs existed still restores.
    std::ofstream(folder / "v1.json")
        << R"({"format":"quillmere-workspace","schemaVersion":1,"tables":{"settings":[],"boards":[],"tasks":[],
        "comments":[],"comment_images":[],"task_files":[],"task_history":[],"task_activity":[],"drafts":[]}})";
    const Value old =
        ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", (folder / "v1.json").string()}});
    ok("confirm_destructive_action", {{"token", old["token"]}, {"requestKey", "R2"}});
    EXPECT_EQ(snapshot()["agentRuns"], Value::array());
}

TEST_F(RunStoreTest, PurgingATaskRemovesItsRunsEventsAndLogs)
{
    const Value t = sendToAgent("Doomed");
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    const auto folder = ensureRunFolder(profile, runId);
    std::ofstream(folder / "agent.log") << "noise";
    {
        Database store = db();
        upsertEvent(store, {.id = runId + ":message:m",
                            .taskId = t["id"],
                            .runId = runId,
                            .kind = "message",
                            .title = "Codex",
                            .text = "Hi",
                            .createdAt = "t"});
    }
    ok("trash_task", {{"id", t["id"]}, {"expectedRevision", findTask(t["id"])["revision"]}});
    const Value preview = ok("preview_destructive_action", {{"action", "empty_trash"}});
    ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "P1"}});
    EXPECT_EQ(snapshot()["agentRuns"], Value::array());
    Database store = db();
    auto &q = store.query("SELECT COUNT(*) FROM conversation_events");
    q.bind();
    q.step();
    EXPECT_EQ(q.integer(0), 0);
    q.run();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(RunStoreTest, OpeningAThreadStartsTheAgentsResumeCommandInATerminal)
{
    const Value t = sendToAgent("Open me");
    const std::string runId = snapshot()["agentRuns"][0]["id"];
    EXPECT_EQ(error("open_agent_thread", {{"runId", runId}})["code"], "THREAD_OPEN_FAILED"); // no thread yet
    setRun(runId, [](StoredRun &r) { r.run.threadId = "th-1"; });
    EXPECT_EQ(error("open_agent_thread", {{"runId", runId}})["code"], "THREAD_IN_USE"); // queued on it
    setRun(runId, [](StoredRun &r) { r.run.state = "review"; });
    qunsetenv("TERMINAL");
    EXPECT_EQ(error("open_agent_thread", {{"runId", runId}})["code"], "THREAD_OPEN_FAILED"); // no terminal

    // Terminals that write down how they were started, after one that cannot
    // start at all: the next one in the order opens the conversation. The
    // record appears whole, by a rename, once written.
    const auto record = profile.parent_path() / "terminal.txt";
    const auto recorder = [&](const std::string &name) {
        const std::string writing = record.string() + ".new";
        writeScript(tools / name, "pwd > '" + writing + "'\necho " + name + " >> '" + writing
                                      + "'\nfor a; do echo \"$a\"; done >> '" + writing + "'\n/bin/mv '" + writing
                                      + "' '" + record.string() + "'");
    };
    const auto openedWith = [&] {
        std::filesystem::remove(record);
        ok("open_agent_thread", {{"runId", runId}});
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }, quillmere::test::kProcessAnswerMs));
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    std::ofstream(tools / "x-terminal-emulator") << "#!/nonexistent/interpreter\n";
    ::chmod((tools / "x-terminal-emulator").c_str(), 0755);
    recorder("xterm");
    const std::string folder = profile.parent_path().string();
    const std::string codex = (tools / "codex").string();
    EXPECT_EQ(openedWith(), (std::vector<std::string>{folder, "xterm", "-e", codex, "resume", "th-1"}));

    // The user's own terminal comes first, named or as a path.
    recorder("mine");
    for (const std::string &terminal : {std::string("mine"), (tools / "mine").string()}) {
        qputenv("TERMINAL", QByteArray::fromStdString(terminal));
        EXPECT_EQ(openedWith(), (std::vector<std::string>{folder, "mine", "-e", codex, "resume", "th-1"})) << terminal;
    }
    qunsetenv("TERMINAL");
}

TEST_F(RunStoreTest, CommentsCarryARisingRevisionAndTheComposerRequestOnceStored)
{
    const Value t = task(boardId, "Talk");
    const auto read = [&](const std::string &key) {
        return pairwell::json::decodeAs<ConversationComments>(
            ok("native_task_comments", {{"task", t["id"]}, {"composerRequestKey", key}}));
    };
    const ConversationComments before = read("mac:composer:K1");
    EXPECT_FALSE(before.composerAccepted);
    EXPECT_TRUE(before.comments.empty());

    ok("add_user_comment", {{"taskId", t["id"]}, {"text", "Also this"}, {"notifyAgent", true},
                            {"requestKey", "mac:composer:K1"}});
    const ConversationComments after = read("mac:composer:K1");
    EXPECT_TRUE(after.composerAccepted);
    EXPECT_FALSE(read("mac:composer:K2").composerAccepted);
    ASSERT_EQ(after.comments.size(), 1u);
    EXPECT_EQ(after.comments[0].text, "Also this");
    EXPECT_GE(after.revision, before.revision) << "never falls";
}
