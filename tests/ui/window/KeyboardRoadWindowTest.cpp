// The keyboard road in the real main window, at its minimum and default
// sizes: when a key press makes the control that had the focus go away, the
// focus goes on to the next place the work is (the next request, else the
// composer's field; the opened task's composer), never back to the window's
// first control; and the question card is walked in the order it shows.
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/window/TaskCreatedToast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::conversation::AgentQuestionCard;
using quillmere::conversation::ComposerTextField;
using quillmere::window::MainWindow;
using quillmere::window::TaskCreatedToast;

using namespace quillmere;
using namespace quillmere::test;

namespace {

AgentRun::Approval bashApproval()
{
    return {.id = "a1",
            .title = "Allow Bash?",
            .details = "$ npm test",
            .canApprove = true,
            .questions = std::nullopt,
            .requestDigest = std::nullopt,
            .canReviewRemotely = std::nullopt};
}

AgentRun::Approval databaseQuestion()
{
    using Question = AgentRun::Approval::Question;
    return {.id = "a2",
            .title = "Claude Code has questions",
            .details = "",
            .canApprove = true,
            .questions = std::vector<Question>{Question{.id = "1",
                                                        .text = "Which database?",
                                                        .multiple = false,
                                                        .options = {{.id = "pg", .title = "Postgres", .details = ""},
                                                                    {.id = "lite", .title = "SQLite", .details = ""}}}},
            .requestDigest = std::nullopt,
            .canReviewRemotely = std::nullopt};
}

// A task whose agent asks to run a command, in a project folder the footer
// can open.
Workspace askingWorkspace()
{
    WorkItem asking = test::task("ask", "Run the tests");
    asking.status = WorkStatus::working;
    Workspace w = workspace({asking, test::task("todo", "Write the release notes")});
    AgentRun &run = addWorkingRun(w, "ask", "/home/me/project");
    run.state = "needs-input";
    run.approval = bashApproval();
    w.agentConnectionReady = true;
    return w;
}

class KeyboardRoad : public MainWindowFixture<FakeWorkspace, ::testing::TestWithParam<bool>>
{
protected:
    KeyboardRoad() : MainWindowFixture(askingWorkspace()) {}
    void SetUp() override { ASSERT_TRUE(openWindow(GetParam() ? MainWindow::kInitialSize : QSize(), Until::active)); }

    conversation::TranscriptView *transcript() const { return taskScreen()->thread()->transcript(); }
    ComposerTextField *field() const { return taskScreen()->thread()->composer()->textField(); }
    // The service's next snapshot: the run as `change` leaves it.
    void nextSnapshot(const std::function<void(AgentRun &)> &change)
    {
        change(live.fake->snapshot.agentRuns.front());
        ++live.fake->snapshot.revision;
    }
    static QPushButton *button(QWidget *in, const QString &text)
    {
        for (auto *b : in->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    static std::string focusName()
    {
        const QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return "nothing";
        const auto *b = qobject_cast<const QAbstractButton *>(focus);
        return focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString() + " "
               + (b ? b->text().toStdString() : std::string());
    }
};

} // namespace

// "Allow once" by Space: the question asked next takes the keyboard; the
// question walked by Tab in the order it shows, then dismissed by Space: the
// composer's field takes it.
TEST_P(KeyboardRoad, AnAnsweredRequestLeavesTheKeyboardOnTheNextRequestThenTheComposer)
{
    ASSERT_TRUE(openFirstTask());
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = window->findChild<QWidget *>(QStringLiteral("agentApprovalCard"));
        return card && card->isVisible();
    }));
    QPushButton *allow = button(card, QStringLiteral("Allow once"));
    ASSERT_TRUE(allow);
    allow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(allow, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("answer_agent_approval") == 1; }));
    nextSnapshot([](AgentRun &run) { run.approval = databaseQuestion(); });
    live.answerThreadReads();
    AgentQuestionCard *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        question = transcript()->questionCard();
        return question && question->isVisible();
    }));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), button(question, QStringLiteral("Postgres"))) << focusName();

    // Options top to bottom, "Dismiss question", then "Send answer"; and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    const QString forward[] = {QStringLiteral("SQLite"), QStringLiteral("Dismiss question"),
                               QStringLiteral("Send answer")};
    for (const QString &next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), button(question, next)) << next.toStdString() << ": " << focusName();
    }
    for (const QString &back :
         {QStringLiteral("Dismiss question"), QStringLiteral("SQLite"), QStringLiteral("Postgres")}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), button(question, back)) << back.toStdString() << ": " << focusName();
    }

    button(question, QStringLiteral("Dismiss question"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("answer_agent_approval") == 1; }));
    nextSnapshot([](AgentRun &run) {
        run.approval.reset();
        run.state = "working";
    });
    live.answerThreadReads();
    ASSERT_TRUE(waitUntil([&] { return !transcript()->questionCard(); }));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field()) << focusName();
}

// After "Send" by Space the keyboard stays in the composer's field, so a
// second Space types a space instead of opening the editor.
TEST_P(KeyboardRoad, AMessageSentByTheKeyboardLeavesItInTheComposer)
{
    live.fake->snapshot.agentRuns.front().approval.reset();
    live.fake->snapshot.agentRuns.front().state = "review";
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !live.model->store().workspace()->agentRuns.front().approval; }));
    ASSERT_TRUE(openFirstTask());
    QWidget *openEditor = window->findChild<QWidget *>(QStringLiteral("taskOpenInEditor"));
    ASSERT_TRUE(openEditor && openEditor->isVisible());
    field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field(), QStringLiteral("Run them again"));
    QPushButton *send = taskScreen()->thread()->composer()->sendButton();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    send->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !send->isEnabled(); }));
    EXPECT_EQ(QApplication::focusWidget(), field()) << focusName();
}

// "Open task" on the task-created card, by Space: the opened task's
// composer takes the keyboard once it may be typed in.
TEST_P(KeyboardRoad, AnOpenedTaskTakesTheKeyboardInItsComposer)
{
    const WorkItem created = test::task("new", "Draft the onboarding copy");
    live.fake->snapshot.tasks.push_back(created);
    live.model->window().setCreatedTask(created);
    TaskCreatedToast *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = window->findChild<TaskCreatedToast *>();
        return toast && toast->isVisible();
    }));
    QPushButton *open = button(toast, QStringLiteral("Open task"));
    ASSERT_TRUE(open);
    open->setFocus(Qt::TabFocusReason);
    QTest::keyClick(open, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return taskScreen() && taskScreen()->thread(); }));
    live.answerThreadReads();
    ASSERT_TRUE(waitUntil([&] { return field()->isEnabled(); }));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field()) << focusName();
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyboardRoad, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Default" : "Minimum"; });
