// The conversation's main road against the real workspace service, whose
// runner starts the fake agent in place of Claude.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using quillmere::workspace::test::claudeOpening;
using quillmere::workspace::test::claudeReply;
using quillmere::workspace::test::then;

namespace {

class LiveConversation : public ::testing::Test
{
protected:
    void start(const std::vector<nlohmann::json> &claude)
    {
        fake.script(claude, "claude");
        const auto env = fake.environment();
        for (const QString &name : env.keys())
            qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
        live = std::make_unique<LiveWorkspace>();
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        // Sending needs the agent connection on.
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->workspace()); }, 10000));
        task = live->createTask("Greet");
        thread = std::make_unique<TaskConversationController>(*live->model, task);
        thread->start();
        ASSERT_TRUE(waitUntil([&] { return thread->state().hasLoadedDraft && thread->state().options; }, 10000));
    }

    bool hasReply(const std::string &text) const
    {
        for (const auto &[id, e] : thread->state().events)
            if (e.kind == "message" && e.text == text)
                return true;
        return false;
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
    ASSERT_TRUE(waitUntil([&] { return hasReply("Hello from the agent"); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !thread->pendingRequest(); }, 10000));
    EXPECT_EQ(thread->state().draft, "");
    const AgentRun *run = thread->latestRun();
    ASSERT_TRUE(run);
    ASSERT_TRUE(isActive(run));

    // A message while the agent works is queued for its next turn; the
    // service's acceptance clears the composer.
    send("Also check the tests");
    ASSERT_TRUE(waitUntil([&] { return !thread->pendingRequest(); }, 10000));
    EXPECT_EQ(thread->state().draft, "");
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(thread->state().comments.begin(), thread->state().comments.end(),
                           [](const WorkComment &c) { return c.text == "Also check the tests"; });
    }, 10000));

    thread->requestStop();
    EXPECT_TRUE(thread->state().stopTarget);
    thread->confirmStop();
    ASSERT_TRUE(waitUntil([&] { return thread->latestRun() && !isActive(thread->latestRun()); }, 20000));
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
    ASSERT_TRUE(waitUntil([&] { return hasReply("reply 499"); }, 30000));

    // A fresh thread starts from the newest page and walks back.
    thread = std::make_unique<TaskConversationController>(*live->model, task);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return thread->state().hasLoadedConversation; }, 10000));
    EXPECT_LT(thread->state().events.size(), 500u);
    while (const auto cursor = thread->state().previous) {
        const auto before = thread->state().events.size();
        EXPECT_FALSE(run(thread->loadEarlier(*cursor)));
        ASSERT_GT(thread->state().events.size(), before);
    }
    EXPECT_TRUE(hasReply("reply 0"));
    EXPECT_TRUE(hasReply("reply 499"));
}
