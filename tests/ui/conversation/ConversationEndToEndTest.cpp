// The conversation's main road against the real workspace service, whose
// runner starts the fake agent in place of Claude.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quillmere::conversation::HandoffReview;
using quillmere::conversation::isActive;
using quillmere::conversation::TaskConversationController;
namespace rules = quillmere::conversation::rules;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::workspace::test::claudeOpening;
using quillmere::workspace::test::claudeReply;
using quillmere::workspace::test::claudeResult;
using quillmere::workspace::test::expect;
using quillmere::workspace::test::say;
using quillmere::workspace::test::then;
using Json = nlohmann::json;

namespace {

class LiveConversation : public ::testing::Test
{
protected:
    void start(const std::vector<nlohmann::json> &steps, const std::string &persona = "claude")
    {
        fake.script(steps, persona);
        const auto env = fake.environment();
        for (const QString &name : env.keys())
            qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
        live = std::make_unique<LiveWorkspace>();
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        // Sending needs the agent connection on.
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); },
                              quillmere::test::kProcessAnswerMs));
        task = live->createTask("Greet");
        thread = std::make_unique<TaskConversationController>(*live->model, task);
        thread->start();
        ASSERT_TRUE(waitUntil([&] { return thread->state().hasLoadedDraft && thread->state().options; },
                              quillmere::test::kProcessAnswerMs));
    }

    bool hasComment(const std::function<bool(const WorkComment &)> &match) const
    {
        const auto &all = thread->state().comments;
        return std::any_of(all.begin(), all.end(), match);
    }

    bool hasReply(const std::string &text) const
    {
        for (const auto &[id, e] : thread->state().events)
            if (e.kind == "message" && e.text == text)
                return true;
        return false;
    }

    // What the thread showed, for a wait on it that ran out: the facts its
    // rules read, how often the agent started and what it said on stderr.
    std::string shown() const
    {
        const auto f = thread->facts();
        std::string out = "task " + std::string(json::textOf(f.task.status)) + " at revision "
                          + std::to_string(f.task.revision) + "; agent connection "
                          + (rules::agentConnectionReady(f.workspace) ? "ready" : "not ready");
        if (f.pendingRequest)
            out += "; a request pending" + (f.pendingRequest->retryError ? " that failed: " + *f.pendingRequest->retryError : "");
        if (f.state.handoffAfterStop)
            out += "; hand-off after the stop";
        out += "; error: " + f.state.error.value_or("none") + "; agent starts: " + std::to_string(fake.records().size());
        if (const AgentRun *run = rules::latestRun(f)) {
            out += "; run " + run->state + ", thread " + run->threadId.value_or("none") + ", picked up "
                   + run->pickedUpAt.value_or("no") + (run->stopRequestedAt ? ", stop requested" : "");
            QFile log(QString::fromStdString(run->logPath.value_or("")));
            if (log.open(QIODevice::ReadOnly))
                out += "; its log ends: " + log.readAll().right(400).toStdString();
        } else {
            out += "; no run";
        }
        out += "; events:";
        for (const auto &[id, e] : thread->state().events)
            out += " " + e.kind + " \"" + e.text + "\"";
        return out;
    }

    void send(const std::string &text)
    {
        thread->updateDraft(text);
        ASSERT_TRUE(rules::canSend(thread->facts()));
        thread->submit();
        ASSERT_TRUE(thread->pendingRequest());
    }

    void TearDown() override
    {
        thread.reset();
        if (live)
            stopService(*live->model);
    }

    FakeAgent fake;
    QTemporaryDir folder;
    std::unique_ptr<LiveWorkspace> live;
    WorkItem task;
    std::unique_ptr<TaskConversationController> thread;
};

} // namespace

TEST_F(LiveConversation, SendStartsTheAgentQueueingWhileItWorksThenStop)
{
    start(then(claudeOpening(), {claudeReply("m1", "Hello from the agent"), {{"waitEof", true}}}));
    send("Say hello");
    ASSERT_TRUE(waitUntil([&] { return hasReply("Hello from the agent"); }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(waitUntil([&] { return !thread->pendingRequest(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(thread->state().draft, "");
    // The reply comes with the conversation; the run, with the next snapshot.
    ASSERT_TRUE(waitUntil([&] { return thread->latestRun() != nullptr; }, quillmere::test::kProcessAnswerMs));
    ASSERT_TRUE(isActive(thread->latestRun()));

    // A message while the agent works is queued for its next turn; the
    // service's acceptance clears the composer.
    send("Also check the tests");
    ASSERT_TRUE(waitUntil([&] { return !thread->pendingRequest(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(thread->state().draft, "");
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(thread->state().comments.begin(), thread->state().comments.end(),
                           [](const WorkComment &c) { return c.text == "Also check the tests"; });
    }, 10000));

    thread->requestStop();
    EXPECT_TRUE(thread->state().stopTarget);
    thread->confirmStop();
    ASSERT_TRUE(waitUntil([&] { return thread->latestRun() && !isActive(thread->latestRun()); },
                          quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(thread->state().events.begin(), thread->state().events.end(),
                           [](const auto &e) { return e.first.starts_with("stopped:"); });
    }, 10000)) << "the stop leaves its notice in the conversation";
    EXPECT_FALSE(thread->state().error);
}

TEST_F(LiveConversation, PagesBackThroughFiveHundredEvents)
{
    nlohmann::json flood{{"flood",
                          {{"count", 500},
                           {"line", {{"type", "assistant"},
                                     {"message", {{"id", "m{{i}}"}, {"model", "claude"},
                                                  {"content", {{{"type", "text"}, {"text", "reply {{i}}"}}}}}}}}}}};
    start(then(claudeOpening(), {flood, {{"waitEof", true}}}));
    send("Talk a lot");
    ASSERT_TRUE(waitUntil([&] { return hasReply("reply 499"); }, quillmere::test::kProcessAnswerMs));

    // A fresh thread starts from the newest page and walks back.
    thread = std::make_unique<TaskConversationController>(*live->model, task);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return thread->state().hasLoadedConversation; }, quillmere::test::kProcessAnswerMs));
    EXPECT_LT(thread->state().events.size(), 500u);
    while (const auto cursor = thread->state().previous) {
        const auto before = thread->state().events.size();
        EXPECT_FALSE(run(thread->loadEarlier(*cursor)));
        ASSERT_GT(thread->state().events.size(), before);
    }
    EXPECT_TRUE(hasReply("reply 0"));
    EXPECT_TRUE(hasReply("reply 499"));
}

TEST_F(LiveConversation, AQuestionOfTheAgentIsAnsweredFromTheThread)
{
    const Json questions = {{{"question", "Which database?"},
                             {"header", "DB"},
                             {"multiSelect", false},
                             {"options", {{{"label", "SQLite"}, {"description", "file"}},
                                          {{"label", "Postgres"}, {"description", "server"}}}}}};
    const Json ask = {
        {"type", "control_request"},
        {"request_id", "req-8"},
        {"request",
         {{"subtype", "can_use_tool"}, {"tool_name", "AskUserQuestion"}, {"input", {{"questions", questions}}}}}};
    const Json answered = {
        {"type", "control_response"},
        {"response",
         {{"request_id", "req-8"},
          {"response",
           {{"behavior", "allow"},
            {"updatedInput", {{"questions", questions}, {"answers", {{"Which database?", "SQLite"}}}}}}}}}};
    start(then(claudeOpening(), {say(ask), expect(answered), claudeReply("m1", "SQLite it is."),
                                 claudeResult("SQLite it is."), {{"waitEof", true}}}));
    send("Set up the store");
    ASSERT_TRUE(waitUntil([&] {
        const AgentRun *run = thread->latestRun();
        return run && run->approval && run->approval->questions;
    }, 20000));
    const AgentRun run = *thread->latestRun();
    const auto &question = run.approval->questions->front();
    EXPECT_EQ(question.text, "Which database?");
    thread->answerQuestions(run.id, run.approval->id, {{question.id, {question.options.front().id}}});
    ASSERT_TRUE(waitUntil([&] { return hasReply("SQLite it is."); }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(thread->state().error);
}

TEST_F(LiveConversation, ACodexTurnIsSteeredFromTheComposer)
{
    start({expect({{"method", "initialize"}}, {{"i", "/id"}}),
           say({{"id", "{{i}}"}, {"result", Json::object()}}),
           expect({{"method", "initialized"}}),
           expect({{"method", "account/read"}}, {{"a", "/id"}}),
           expect({{"method", "thread/start"}}, {{"t", "/id"}}),
           expect({{"method", "model/list"}}, {{"m", "/id"}}),
           say({{"id", "{{a}}"}, {"result", {{"account", {{"type", "chatgpt"}}}, {"requiresOpenaiAuth", true}}}}),
           say({{"id", "{{t}}"}, {"result", {{"thread", {{"id", "thr-1"}}}}}}),
           say({{"id", "{{m}}"}, {"result", {{"data", Json::array()}}}}),
           expect({{"method", "turn/start"}}, {{"s", "/id"}}),
           say({{"id", "{{s}}"}, {"result", {{"turn", {{"id", "turn-1"}, {"status", "inProgress"}}}}}}),
           say({{"method", "turn/started"}, {"params", {{"turn", {{"id", "turn-1"}}}}}}),
           expect({{"method", "turn/steer"},
                   {"params",
                    {{"expectedTurnId", "turn-1"}, {"input", {{{"type", "text"}, {"text", "Focus on the tests"}}}}}}},
                  {{"st", "/id"}}),
           say({{"id", "{{st}}"}, {"result", {{"turnId", "turn-1"}}}}),
           say({{"method", "item/completed"},
                {"params", {{"item", {{"type", "agentMessage"}, {"id", "it-1"}, {"text", "Tests first, done."}}}}}}),
           say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
           {{"waitEof", true}}},
          "codex");
    thread->setProvider(Agent::codex);
    send("Fix the sync");
    ASSERT_TRUE(
        waitUntil([&] { return rules::steeringTurn(thread->facts()) != nullptr; }, quillmere::test::kProcessAnswerMs));
    thread->updateDraft("Focus on the tests");
    thread->steer();
    ASSERT_TRUE(waitUntil([&] {
        return hasComment([](const WorkComment &c) {
            return c.text == "Focus on the tests" && c.steering == std::optional<std::string>("accepted");
        });
    }, 20000));
    EXPECT_EQ(thread->state().draft, "") << "the accepted steer leaves the composer";
    ASSERT_TRUE(waitUntil([&] { return hasReply("Tests first, done."); }, quillmere::test::kProcessAnswerMs));
}

TEST_F(LiveConversation, StopThenHandOffReachesTheHandOffReview)
{
    start(then(claudeOpening("sess-9"), {claudeReply("m1", "Looking at it."),
                                         expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}),
                                         say({{"type", "result"},
                                              {"subtype", "error_during_execution"},
                                              {"is_error", true},
                                              {"terminal_reason", "aborted_streaming"}}),
                                         {{"waitEof", true}}}));
    send("Look into the crash");
    ASSERT_TRUE(waitUntil([&] { return hasReply("Looking at it.") && rules::canStartHandoff(thread->facts()); },
                          20000))
        << shown();
    thread->startHandoff();
    ASSERT_TRUE(thread->state().confirmingHandoffStop) << "a working run is stopped first";
    thread->confirmHandoffStop();
    ASSERT_TRUE(waitUntil([&] { return thread->handoffReview().has_value(); }, quillmere::test::kProcessAnswerMs))
        << shown();
    const HandoffReview &review = *thread->handoffReview();
    EXPECT_EQ(review.runId, thread->latestRun()->id);
    EXPECT_EQ(std::count(review.providers.begin(), review.providers.end(), Agent::claude), 0)
        << "handed to another agent";
    EXPECT_FALSE(review.providers.empty());
    ASSERT_EQ(review.replies.size(), 1u);
    EXPECT_EQ(review.replies[0].text, "Looking at it.");
    EXPECT_FALSE(thread->state().handoffAfterStop);
    EXPECT_FALSE(thread->state().error);
}

TEST_F(LiveConversation, ADoneTaskIsReopenedWithTheMessage)
{
    start(then(claudeOpening("sess-3"), {claudeReply("m1", "First pass done."), claudeResult("First pass done."),
                                         {{"waitEof", true}}}));
    send("Do the first pass");
    ASSERT_TRUE(waitUntil([&] { return thread->latestRun() && thread->latestRun()->state == "review"; },
                          quillmere::test::kProcessAnswerMs));
    live->model->move(thread->task(), WorkStatus::done);
    ASSERT_TRUE(
        waitUntil([&] { return thread->task().status == WorkStatus::done; }, quillmere::test::kProcessAnswerMs));

    fake.script(then(claudeOpening("sess-3"), {claudeReply("m2", "Second pass done."),
                                               claudeResult("Second pass done."), {{"waitEof", true}}}),
                "claude");
    thread->updateDraft("One more thing");
    // Once the service says the closed run can take a message with a reopen.
    ASSERT_TRUE(waitUntil([&] { return rules::canReopen(thread->facts()); }, quillmere::test::kProcessAnswerMs));
    thread->submit();
    ASSERT_TRUE(thread->state().reviewingReopen) << "asked first";
    EXPECT_FALSE(thread->pendingRequest());
    thread->confirmReopen();
    ASSERT_TRUE(waitUntil([&] { return hasReply("Second pass done."); }, quillmere::test::kProcessAnswerMs));
    // The reply comes as a run event, the reopened status with the next snapshot.
    EXPECT_TRUE(
        waitUntil([&] { return thread->task().status == WorkStatus::working; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(thread->state().draft, "");
    const auto records = fake.records();
    ASSERT_EQ(records.size(), 2u);
    const Json argv = records[1]["argv"];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--resume=sess-3"), argv.end()) << "the same thread goes on";
}
