// A paired device's commands against the real service executable and a run
// of the fake agent: a message that reaches the agent once, answers given by
// option id, a stop, and the pages of the run's thread; and, in-process on a
// clock the test moves, the messages a run refuses while it stops.
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/FakeAgentService.h"
#include "tests/workspace-service/RunnerFixture.h"

#include <QThread>

#include <functional>

using namespace quillmere::workspace::test;
using Json = nlohmann::json;

namespace {

class PairedRunTest : public FakeAgentServiceTest
{
protected:
    void start()
    {
        startService();
        service->call("set_connection", {{"enabled", true}});
        boardId = service->call("create_board", {{"name", "Home"}, {"requestKey", "mac:board"}})["data"]["board"]["id"];
    }

    Value create(const std::string &title)
    {
        return service->call("create_task", {{"boardId", boardId},
                                             {"title", title},
                                             {"notes", ""},
                                             {"status", "To do"},
                                             {"priority", "None"},
                                             {"issueType", "Issue"},
                                             {"requestKey", "mac:" + title}})["data"]["task"];
    }

    Value send(const std::string &title)
    {
        const Value t = create(title);
        const Value moved = service->call("move_task", {{"id", t["id"]},
                                                        {"expectedRevision", t["revision"]},
                                                        {"status", "Sent to agent"},
                                                        {"agent", "claude-code"},
                                                        {"dispatchComment", "Please fix it"},
                                                        {"requestKey", "mac:send-" + title}});
        EXPECT_FALSE(moved.contains("error")) << moved.dump();
        return t;
    }

    Value waitForRun(const Value &t, const std::function<bool(const Value &)> &done)
    {
        Value run;
        for (int waited = 0; waited < quillmere::test::kProcessAnswerMs; waited += 50) {
            const Value snapshot = service->call("snapshot")["data"];
            for (const auto &r : snapshot["agentRuns"])
                if (r["taskId"] == t["id"]) {
                    run = r;
                    break;
                }
            if (!run.is_null() && done(run))
                return run;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the run never got there: " << run.dump();
        return run;
    }

    Value waitForState(const Value &t, const std::string &state)
    {
        return waitForRun(t, [&](const Value &r) { return r["state"] == state; });
    }

    std::int64_t revisionOf(const Value &t)
    {
        return service->call("get_task", {{"id", t["id"]}})["data"]["task"]["revision"].get<std::int64_t>();
    }

    // A command of one device, current for the task and run as they are now.
    Value command(const Value &t, const Value &run, const std::string &id)
    {
        return Value{{"taskId", t["id"]},
                     {"expectedRevision", revisionOf(t)},
                     {"runId", run["id"]},
                     {"commandId", id},
                     {"expiresAt", "2099-01-01T00:00:00Z"},
                     {"fingerprint", std::string(64, 'f')},
                     {"requestKey", "paired:0D0D0D0D-0000-4000-8000-000000000000:1:" + id}};
    }

    std::string boardId;
};

const std::string kDigestOfNothing(64, '0');

// Claude takes the prompt, works until it is interrupted and then reports
// the aborted turn.
std::vector<Json> claudeWorkingUntilInterrupted()
{
    std::vector<Json> steps = claudeOpening("sess-9");
    steps.push_back(expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}));
    steps.push_back(say({{"type", "result"},
                         {"subtype", "error_during_execution"},
                         {"is_error", true},
                         {"terminal_reason", "aborted_streaming"}}));
    steps.push_back({{"waitEof", true}});
    return steps;
}

TEST_F(PairedRunTest, AMessageReachesTheRunOnceAndShowsInItsThread)
{
    fake.script(then(claudeOpening(), {claudeReply("msg-1", "Looking."), claudeResult("Looking."), {{"waitEof", true}}}),
                "claude");
    start();
    const Value t = send("Paired");
    const Value run = waitForState(t, "review");
    // The message resumes the run's thread, as the conversation's composer does.
    fake.script(then(claudeOpening(), {claudeReply("msg-2", "Adding tests."), claudeResult("Adding tests."),
                                       {{"waitEof", true}}}),
                "claude");

    Value message = command(t, run, "c1");
    message["text"] = "Also add tests";
    const Value first = service->call("native_accept_paired_message", message);
    ASSERT_FALSE(first.contains("error")) << first.dump();
    EXPECT_EQ(first["data"]["revision"], message["expectedRevision"]);
    EXPECT_EQ(first["data"]["task"]["id"], t["id"]);
    // The device sends it again after a lost receipt: the same answer, and the
    // agent hears it once (the script takes one message).
    EXPECT_EQ(service->call("native_accept_paired_message", message)["data"], first["data"]);
    EXPECT_EQ(waitForRun(t, [](const Value &r) { return r.value("summary", "") == "Adding tests."; })["id"], run["id"]);
    int delivered = 0;
    const Value comments = service->call("list_task_comments", {{"taskId", t["id"]}})["data"]["comments"];
    for (const auto &c : comments)
        if (c["text"] == "Also add tests") {
            ++delivered;
            EXPECT_EQ(c["delivery"], "delivered");
        }
    EXPECT_EQ(delivered, 1);

    Value stop = command(t, run, "c1");
    EXPECT_EQ(service->call("native_accept_paired_stop", stop)["error"]["code"], "REQUEST_KEY_REUSED");
    Value elsewhere = command(t, run, "c2");
    elsewhere["runId"] = "0D0D0D0D-0000-4000-8000-00000000AAAA";
    elsewhere["text"] = "Hello";
    EXPECT_EQ(service->call("native_accept_paired_message", elsewhere)["error"]["code"], "STALE_RUN");

    const Value read{{"taskId", t["id"]}, {"runId", run["id"]}, {"expectedRevision", revisionOf(t)}};
    const Value page = service->call("native_paired_thread_page", read)["data"];
    EXPECT_EQ(page["status"], "available");
    std::vector<std::pair<std::string, bool>> thread;
    for (const auto &m : page["messages"])
        thread.emplace_back(m["text"].get<std::string>(), m["user"].get<bool>());
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Please fix it", true}, {"Looking.", false}, {"Also add tests", true}, {"Adding tests.", false}};
    EXPECT_EQ(thread, expected);
    EXPECT_FALSE(page.contains("cursor")) << "only a watch carries one";

    const Value watched = service->call("native_watch_paired_thread", read)["data"];
    ASSERT_TRUE(watched.contains("cursor"));
    EXPECT_EQ(watched["cursor"].get<std::string>().size(), 64u);
    Value again = read;
    again["after"] = watched["cursor"];
    const Value unchanged = service->call("native_watch_paired_thread", again)["data"];
    EXPECT_EQ(unchanged["status"], "unchanged");
    EXPECT_EQ(unchanged["messages"], Value::array());
    EXPECT_EQ(unchanged["cursor"], watched["cursor"]);
}

TEST_F(PairedRunTest, AnAnswerMatchesItsRequestAndNamesOptionsById)
{
    fake.script(claudeApprovalThenQuestion(), "claude");
    start();
    const Value t = send("Ask");
    Value run = waitForState(t, "needs-input");
    ASSERT_TRUE(run.contains("approval"));
    EXPECT_EQ(run["approval"]["canReviewRemotely"], true);

    Value permission = command(t, run, "p1");
    permission["requestId"] = run["approval"]["id"];
    permission["requestDigest"] = kDigestOfNothing;
    permission["allow"] = true;
    EXPECT_EQ(service->call("native_accept_paired_answer", permission)["error"]["code"], "STALE_APPROVAL");
    Value choicesInstead = command(t, run, "p-choices");
    choicesInstead["requestId"] = run["approval"]["id"];
    choicesInstead["requestDigest"] = run["approval"]["requestDigest"];
    choicesInstead["choices"] = Value::object();
    const Value refusedChoices = service->call("native_accept_paired_answer", choicesInstead);
    EXPECT_EQ(refusedChoices["error"]["code"], "INVALID_ARGUMENT");
    EXPECT_EQ(refusedChoices["error"]["message"], "This request asks no questions; allow or deny it instead.");
    permission = command(t, run, "p2");
    permission["requestId"] = run["approval"]["id"];
    permission["requestDigest"] = run["approval"]["requestDigest"];
    permission["allow"] = true;
    const Value accepted = service->call("native_accept_paired_answer", permission)["data"];
    EXPECT_EQ(accepted["outcome"], "accepted");
    EXPECT_GE(accepted["revision"].get<std::int64_t>(), 1);

    run = waitForRun(t, [](const Value &r) { return r.contains("approval") && r["approval"].contains("questions"); });
    const Value question = run["approval"]["questions"][0];
    const auto answer = [&](const std::string &id, const Value &choices) {
        Value input = command(t, run, id);
        input["requestId"] = run["approval"]["id"];
        input["requestDigest"] = run["approval"]["requestDigest"];
        input["choices"] = choices;
        return service->call("native_accept_paired_answer", input);
    };
    const std::string qid = question["id"];
    struct Row
    {
        const char *name;
        Value choices;
    };
    const std::vector<Row> refused = {
        {"an option the question doesn't offer", {{qid, {"MySQL"}}}},
        {"two options of a single choice", {{qid, {question["options"][0]["id"], question["options"][1]["id"]}}}},
        {"a question not asked", {{"other", {question["options"][0]["id"]}}}},
        {"not a list", {{qid, question["options"][0]["id"]}}},
    };
    int n = 0;
    for (const auto &row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(answer("q" + std::to_string(n++), row.choices)["error"]["code"], "INVALID_ARGUMENT");
    }
    Value allowInstead = command(t, run, "q-allow");
    allowInstead["requestId"] = run["approval"]["id"];
    allowInstead["requestDigest"] = run["approval"]["requestDigest"];
    allowInstead["allow"] = true;
    EXPECT_EQ(service->call("native_accept_paired_answer", allowInstead)["error"]["code"], "INVALID_ARGUMENT");

    Value picked = answer("q-ok", {{qid, {question["options"][0]["id"]}}});
    EXPECT_EQ(picked["data"]["outcome"], "accepted") << picked.dump();
    EXPECT_EQ(waitForState(t, "review")["summary"], "Tests pass on SQLite.");
}

TEST_F(PairedRunTest, AStopEndsTheRunAndASecondFindsItEnded)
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
    const Value t = send("Stop");
    const Value run = waitForState(t, "working");
    const Value stopped = service->call("native_accept_paired_stop", command(t, run, "s1"));
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump();
    EXPECT_GE(stopped["data"]["revision"].get<std::int64_t>(), 1);
    waitForState(t, "canceled");
    EXPECT_EQ(service->call("native_accept_paired_stop", command(t, run, "s2"))["error"]["code"], "RUN_UNAVAILABLE");
}

TEST_F(PairedRunTest, AThreadComesInPagesOfTwentyFourWithLongTextsCut)
{
    std::vector<Json> steps;
    std::string longText;
    for (int i = 0; i < 3'000; ++i)
        longText += "é"; // two bytes each
    for (int i = 0; i < 30; ++i)
        steps.push_back(claudeReply("m-" + std::to_string(i), i == 0 ? longText : "Reply " + std::to_string(i)));
    steps.push_back(claudeResult("Done."));
    steps.push_back({{"waitEof", true}});
    std::vector<Json> script = claudeOpening();
    script.insert(script.end(), steps.begin(), steps.end());
    fake.script(script, "claude");
    start();
    const Value t = send("Long");
    const Value run = waitForState(t, "review");

    Value read{{"taskId", t["id"]}, {"runId", run["id"]}, {"expectedRevision", revisionOf(t)}};
    const Value newest = service->call("native_paired_thread_page", read)["data"];
    ASSERT_EQ(newest["messages"].size(), 24u);
    EXPECT_EQ(newest["messages"][23]["text"], "Reply 29");
    ASSERT_TRUE(newest.contains("before"));
    EXPECT_EQ(newest["before"], newest["messages"][0]["id"]);
    read["before"] = newest["before"];
    const Value older = service->call("native_paired_thread_page", read)["data"];
    ASSERT_EQ(older["messages"].size(), 7u) << "the dispatch message and the six oldest replies";
    EXPECT_FALSE(older.contains("before"));
    EXPECT_EQ(older["messages"][0]["text"], "Please fix it");
    const std::string cut = older["messages"][1]["text"];
    EXPECT_EQ(cut.size(), 4'500u);
    EXPECT_EQ(cut, longText.substr(0, 4'500)) << "cut between two characters";
}

// The service in-process on a clock the test moves, for what holds only
// while a stop's grace lasts: the grace passes when the test says so.
class PairedRunOnAClockTest : public RunnerTest
{
protected:
    Value command(const Value &t, const std::string &id)
    {
        const Value run = runOf(t);
        return Value{{"taskId", t["id"]},
                     {"expectedRevision", ok("get_task", {{"id", t["id"]}})["task"]["revision"]},
                     {"runId", run["id"]},
                     {"commandId", id},
                     {"expiresAt", "2099-01-01T00:00:00Z"},
                     {"fingerprint", std::string(64, 'f')},
                     {"requestKey", "paired:0D0D0D0D-0000-4000-8000-000000000000:1:" + id}};
    }
};

TEST_F(PairedRunOnAClockTest, AMessageIsRefusedWhileTheConnectionIsOffOrTheRunCannotTakeOne)
{
    // A run that ended before its agent gave it a thread has nothing to resume.
    script({{{"exit", 1}}});
    const Value early = send("Early");
    ASSERT_TRUE(waitForState(early, "failed"));
    // This one hears the interrupt and lingers, its input closed, until the
    // stop's grace is over: the run stays stopping all through the rows.
    script(then(claudeOpening("sess-9"), {expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}),
                                          {{"waitEof", true}},
                                          {{"sleepMs", 600'000}}}));
    const Value stopping = send("Stopping");
    ASSERT_TRUE(waitForState(stopping, "working"));
    ok("native_accept_paired_stop", command(stopping, "s1"));

    const struct
    {
        const char *name;
        const Value &task;
        bool connection;
        const char *code;
    } rows[] = {
        {"a run that ended without a thread", early, true, "RUN_UNAVAILABLE"},
        {"a run that is stopping", stopping, true, "RUN_UNAVAILABLE"},
        {"the local agent connection off", stopping, false, "MCP_DISABLED"},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ok("set_connection", {{"enabled", row.connection}});
        Value message = command(row.task, "m" + std::to_string(n++));
        message["text"] = "Are you there?";
        EXPECT_EQ(error("native_accept_paired_message", message)["code"], row.code);
    }
    EXPECT_TRUE(runOf(stopping).contains("stopRequestedAt")) << "the rows ran while the run was stopping";
    for (const Value *t : {&early, &stopping}) {
        const Value comments = ok("list_task_comments", {{"taskId", (*t)["id"]}})["comments"];
        for (const auto &c : comments)
            EXPECT_NE(c["text"], "Are you there?") << "a refused message leaves no comment behind";
    }
}

TEST_F(PairedRunTest, AHandOffWaitsForTheRunningAgentToStopAndThenStartsTheOther)
{
    fake.script(claudeWorkingUntilInterrupted(), "claude");
    fake.script(then(codexOpening(),
                     {say({{"method", "item/completed"},
                           {"params", {{"item", {{"type", "agentMessage"}, {"id", "it-1"}, {"text", "Taking over."}}}}}}),
                      say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
                      {{"waitEof", true}}}),
                "codex");
    start();
    const Value t = send("Hand over");
    const Value first = waitForState(t, "working");

    const Value handoff{{"taskId", t["id"]}, {"agent", "codex"}, {"note", "Carry on"}, {"requestKey", "phone:h1"}};
    const Value stopping = service->call("native_phone_handoff", handoff);
    ASSERT_FALSE(stopping.contains("error")) << stopping.dump();
    EXPECT_EQ(stopping["data"]["state"], "stopping");
    EXPECT_EQ(waitForState(t, "canceled")["id"], first["id"]);

    // The phone asks again under the same key once the agent stopped.
    const Value started = service->call("native_phone_handoff", handoff);
    ASSERT_FALSE(started.contains("error")) << started.dump();
    EXPECT_EQ(started["data"]["state"], "started");
    const Value second = waitForState(t, "review");
    EXPECT_EQ(second["id"], started["data"]["runId"]);
    EXPECT_EQ(second["agent"], "codex");
    EXPECT_EQ(second["summary"], "Taking over.");
    EXPECT_EQ(second["handoff"]["previousAgent"], "claude-code");
    // A reply lost on the way: asked again, the first answer and no third run.
    EXPECT_EQ(service->call("native_phone_handoff", handoff)["data"], started["data"]);
    int runs = 0;
    const Value snapshot = service->call("snapshot")["data"];
    for (const auto &r : snapshot["agentRuns"])
        runs += r["taskId"] == t["id"] ? 1 : 0;
    EXPECT_EQ(runs, 2);
}

TEST_F(PairedRunTest, ACouncilStartedFromADeviceConsultsEverySeatOnce)
{
    for (const char *persona : {"claude", "codex", "gemini"})
        fake.script(echoing(persona), persona);
    start();
    const Value t = create("Council");
    const auto council = [&](const Value &operation, const std::string &id) {
        return service->call("native_paired_council",
                             {{"taskId", t["id"]},
                              {"runId", "latest"},
                              {"expectedRevision", revisionOf(t)},
                              {"operation", operation},
                              {"requestKey", "paired:0D0D0D0D-0000-4000-8000-000000000000:1:" + id}});
    };
    const Value draft{{"question", "Which way should the login go?"},
                      {"includeTitle", true},
                      {"includeNotes", false},
                      {"includePlan", false},
                      {"files", Value::array()},
                      {"seats",
                       {{"claude-code", {{"model", "opus"}, {"effort", "high"}}},
                        {"codex", {{"model", "gpt-5"}, {"effort", "low"}}},
                        {"gemini", {{"model", "pro"}, {"effort", "medium"}}}}},
                      {"synthesis", "claude-code"}};
    const Value preview = council({{"action", "preview"}, {"draft", draft}}, "c-preview");
    ASSERT_TRUE(preview.contains("data")) << preview.dump();
    ASSERT_EQ(preview["data"]["review"]["seats"].size(), 3u);

    const Value start{{"action", "start"}, {"draft", draft}, {"fingerprint", preview["data"]["review"]["fingerprint"]}};
    const Value started = council(start, "C-START");
    ASSERT_TRUE(started.contains("data")) << started.dump();
    EXPECT_EQ(started["data"]["action"], "start");
    EXPECT_EQ(started["data"]["run"]["state"], "consulting");
    // The same command again gets its first reply, even once the run moved on.
    EXPECT_EQ(council(start, "C-START")["data"], started["data"]);

    Value run;
    for (int i = 0; i < quillmere::test::kProcessAnswerMs / 50; ++i) {
        run = council({{"action", "status"}}, "c-status-" + std::to_string(i))["data"]["run"];
        if (run["state"] != "consulting" && run["state"] != "synthesizing")
            break;
        QThread::msleep(50);
    }
    ASSERT_EQ(run["state"], "complete") << run.dump();
    EXPECT_EQ(run["id"], started["data"]["run"]["id"]);
    ASSERT_EQ(run["seats"].size(), 3u);
    for (const auto &seat : run["seats"]) {
        EXPECT_EQ(seat["state"], "answered") << seat.dump();
        EXPECT_EQ(seat["attempts"], 1) << seat.dump();
    }
    EXPECT_EQ(fake.records().size(), 4u) << "three advisers and one synthesis, once";
    // A second device carrying the same command id starts nothing new either.
    const Value again = service->call("native_paired_council",
                                      {{"taskId", t["id"]},
                                       {"runId", "latest"},
                                       {"expectedRevision", revisionOf(t)},
                                       {"operation", start},
                                       {"requestKey", "paired:0E0E0E0E-0000-4000-8000-000000000000:1:c-start"}});
    EXPECT_EQ(again["data"]["run"]["id"], run["id"]) << again.dump();
    EXPECT_EQ(fake.records().size(), 4u);
}

} // namespace
