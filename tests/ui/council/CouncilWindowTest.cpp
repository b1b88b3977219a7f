// The Agent Council end to end: the real main window, the real service and
// the fake agent on the service's PATH as claude, codex and gemini. A
// council is reviewed and started from the composer, the advisers answer,
// the recommendation shows, and the conversation's "View advice" opens the
// run again.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/council/TaskAgentCouncilSheet.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::TranscriptRow;
using quillmere::council::FooterButton;
using quillmere::council::TaskAgentCouncilSheet;

using namespace quillmere;
using namespace quillmere::test;
using Json = nlohmann::json;

namespace {

constexpr const char *kQuestion = "Which queue should uploads use?";

// Each agent answers one job the way its command line does, after reading
// the whole prompt.
void scriptAdvisers(FakeAgent &fake)
{
    fake.script({{{"waitEof", true}},
                 {{"out",
                   {{"type", "result"},
                    {"is_error", false},
                    {"result", "Claude: use the durable queue."},
                    {"usage", {{"input_tokens", 1200}, {"output_tokens", 80}}},
                    {"total_cost_usd", 0.02}}}}},
                "claude");
    fake.script({{{"waitEof", true}},
                 {{"out", {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", "Codex: a queue."}}}}}},
                 {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 900}, {"output_tokens", 60}}}}}}},
                "codex");
    fake.script({{{"waitEof", true}},
                 {{"out", {{"response", "## Recommendation\nUse the durable queue for uploads."}, {"stats", Json::object()}}}}},
                "gemini");
}

class CouncilInWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        scriptAdvisers(fake);
        live = liveWorkspaceWith(fake.environment());
        task = live->createTask("Move uploads to a queue");
        ASSERT_TRUE(openWindow(QSize(1280, 860)));
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && thread()->thread().state().hasLoadedDraft; }));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    TaskConversationView *thread() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen->thread() : nullptr;
    }
    TaskAgentCouncilSheet *sheet() const
    {
        auto *shown = qobject_cast<TaskAgentCouncilSheet *>(thread()->councilSheet());
        return shown && shown->isVisible() ? shown : nullptr;
    }

    FakeAgent fake;
    WorkItem task;
};

} // namespace

TEST_F(CouncilInWindow, AConsultationFromTheComposerIsReadAgainFromItsAdvice)
{
    thread()->thread().updateDraft(kQuestion);
    QPushButton *open = thread()->composer()->councilButton();
    ASSERT_TRUE(waitUntil([&] { return open->isVisible() && open->isEnabled(); }, quillmere::test::kProcessAnswerMs));
    open->click();
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->footerButton(FooterButton::review)->isEnabled(); },
                          quillmere::test::kProcessAnswerMs))
        << (sheet() && sheet()->council().state().error ? sheet()->council().state().error->toStdString() : "");
    EXPECT_EQ(sheet()->council().state().question, kQuestion);

    sheet()->footerButton(FooterButton::review)->click();
    QPushButton *start = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (start = sheet()->footerButton(FooterButton::start))->isVisible(); },
                          quillmere::test::kProcessAnswerMs));
    ASSERT_TRUE(start->isEnabled());
    const std::string reviewed = sheet()->council().state().review->question;
    start->click();

    // The advisers answer and the recommendation is written.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto &run = sheet()->council().state().run;
            return run && run->state == "complete";
        },
        30000))
        << (sheet()->council().state().run ? sheet()->council().state().run->state : "no run");
    const council::Run run = *sheet()->council().state().run;
    ASSERT_TRUE(run.recommendation.has_value());
    for (const council::Seat &seat : run.seats)
        EXPECT_EQ(seat.state, "answered") << json::textOf(seat.agent);
    ASSERT_TRUE(waitUntil([&] { return sheet()->findChild<QWidget *>(QStringLiteral("councilRecommendation")); }));
    EXPECT_EQ(thread()->thread().state().draft, "") << "the started question leaves the draft";
    EXPECT_EQ(reviewed, kQuestion);
    EXPECT_EQ(sheet()->headerButton()->text(), "Close");
    sheet()->headerButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !thread()->councilSheet(); }));

    // The conversation holds the result; its advice opens that run.
    QPushButton *advice = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (TranscriptRow *row : thread()->findChildren<TranscriptRow *>())
                if (row->adviceButton() && row->adviceButton()->isVisible())
                    advice = row->adviceButton();
            return advice != nullptr;
        },
        15000));
    advice->click();
    ASSERT_TRUE(
        waitUntil([&] { return sheet() && sheet()->council().state().run; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(sheet()->council().state().run->id, run.id);
    EXPECT_EQ(sheet()->council().state().question, "");
    EXPECT_FALSE(sheet()->council().state().editing);
    EXPECT_NE(sheet()->findChild<QWidget *>(QStringLiteral("councilRecommendation")), nullptr);
    for (FooterButton button : {FooterButton::newConsultation, FooterButton::updateRecommendation,
                                FooterButton::review, FooterButton::cancel})
        EXPECT_FALSE(sheet()->footerButton(button)->isVisible()) << "a council result is only read";
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !thread()->councilSheet(); }));
}
