// A paired device's commands against the real service executable and a run
// of the fake agent: a message that reaches the agent once, answers given by
// option id, a stop, and the pages of the run's thread.
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/FakeAgentService.h"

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

    Value send(const std::string &title)
    {
        const Value t = service->call("create_task", {{"boardId", boardId},
                                                      {"title", title},
                                                      {"notes", ""},
                                                      {"status", "To do"},
                                                      {"priority", "None"},
                                                      {"issueType", "Issue"},
                                                      {"requestKey", "mac:" + title}})["data"]["task"];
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
        for (int waited = 0; waited < 20'000; waited += 50) {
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

} // namespace
