// The agent chat in the real window at its minimum size, by keyboard only:
// the "Ask my agent" sheet and the work pane's Ask tab, answered by the fake
// agent through the real service.
#include "model/AgentChat.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/AppAlert.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/chat/AgentChatView.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/task/pane/logic/WorkPaneRules.h"
#include "ui/theme/ChatTranscript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QtMath>

#include <gtest/gtest.h>

using quillmere::chat::AgentChatView;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::MarkdownPlanPreview;
using quillmere::window::MainWindow;
namespace rules = quillmere::conversation::rules;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class AgentChatInTheWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void start(const std::string &answer)
    {
        fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", answer}}}}}, "claude");
        live = liveWorkspaceWith(fake.environment());
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        connect(true);
        ASSERT_TRUE(openWindow());
    }
    void connect(bool on)
    {
        ASSERT_FALSE(run([](WorkspaceModel *m, bool on) -> QCoro::Task<> {
            co_await m->store().setConnection(on);
        }(live->model.get(), on)));
        ASSERT_TRUE(
            waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()) == on; }, 10000));
    }
    AgentChatView *chatView() const
    {
        for (auto *view : window->findChildren<AgentChatView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    // Types into the focused widget, a line break with Shift+Return, and sends with Return.
    void typeAndSend(AgentChatView *view)
    {
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->field(); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("What is <b>open</b>?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Be brief"));
        EXPECT_EQ(view->field()->toPlainText(), QStringLiteral("What is <b>open</b>?\nBe brief"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(view->field()->toPlainText().isEmpty());
    }
    const MarkdownPlanPreview *reply(AgentChatView *view) const
    {
        const auto replies = view->findChildren<MarkdownPlanPreview *>(QStringLiteral("agentChatReply"));
        return replies.isEmpty() ? nullptr : replies.back();
    }

    FakeAgent fake;
    QTemporaryDir folder;
};

} // namespace

TEST_F(AgentChatInTheWindow, TheSheetAnswersKeepsTheHistoryAndClosesWhenTheConnectionGoesOff)
{
    start("**Two** tasks are open.");
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return chatView() != nullptr; }));
    AgentChatView *view = chatView();
    const auto *title = view->findChild<QLabel *>(QStringLiteral("agentChatTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Ask my agent"));
    typeAndSend(view);
    ASSERT_TRUE(waitUntil([&] { return reply(view) != nullptr; }, 20000));
    EXPECT_EQ(reply(view)->toPlainText().trimmed(), QStringLiteral("Two tasks are open."));
    keepScreenshot(window.get(), QStringLiteral("agent-chat-sheet.png"));
    // The user's words are shown as typed, markup and all.
    const auto *user = view->findChild<QLabel *>(QStringLiteral("agentChatUser"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->textFormat(), Qt::PlainText);
    EXPECT_EQ(user->text(), QStringLiteral("What is <b>open</b>?\nBe brief"));
    EXPECT_FALSE(live->model->agentChat().busy());
    QFile history(live->model->agentChat().historyPath());
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_TRUE(history.readAll().contains("**Two** tasks are open."));

    // Clearing the history asks first, in the app's alert: Escape keeps it,
    // "Clear history" reached by Tab and pressed by Space clears it.
    const auto askToClear = [&]() -> QMessageBox * {
        for (int tab = 0; tab < 40 && QApplication::focusWidget() != view->clearButton(); ++tab)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->clearButton());
        QTest::keyClick(view->clearButton(), Qt::Key_Space);
        QMessageBox *alert = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (alert = shownAlert(QStringLiteral("agentChatClearAlert"))) != nullptr; }));
        if (alert) {
            QApplication::setActiveWindow(alert); // offscreen nothing activates it
            QApplication::processEvents();
        }
        return alert;
    };
    QMessageBox *alert = askToClear();
    ASSERT_TRUE(alert);
    expectAppAlert(alert, window.get());
    EXPECT_EQ(alert->defaultButton(), alertButton(alert, QStringLiteral("Cancel")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownAlert(QStringLiteral("agentChatClearAlert")); }));
    QApplication::setActiveWindow(window.get()); // nor gives the window the keyboard back
    QApplication::processEvents();
    EXPECT_FALSE(live->model->agentChat().entries().empty());
    ASSERT_TRUE(chatView()) << "Escape closed the alert, not the sheet";
    alert = askToClear();
    ASSERT_TRUE(alert);
    QAbstractButton *clear = alertButton(alert, QStringLiteral("Clear history"));
    ASSERT_TRUE(clear);
    for (int tab = 0; tab < 4 && QApplication::focusWidget() != clear; ++tab)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : alert, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), clear);
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return live->model->agentChat().entries().empty(); }));
    QApplication::setActiveWindow(window.get());

    connect(false);
    EXPECT_TRUE(waitUntil([&] { return !live->model->window().sheet() && chatView() == nullptr; }));
}

TEST_F(AgentChatInTheWindow, TheAskTabHoldsTheSameChatWithoutItsTitle)
{
    start("Nothing is open.");
    live->model->select(live->createTask("Tidy up"));
    ComposerTextField *field = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *screen = window->findChild<TaskConversationWorkspace *>();
            field =
                screen && screen->isVisible() && screen->thread() ? screen->thread()->composer()->textField() : nullptr;
            return field && field->isEnabled();
        },
        10000));
    field->setFocus();
    QTest::keySequence(field, task::tabShortcut(task::TaskWorkTab::ask));
    ASSERT_TRUE(waitUntil([&] { return chatView() != nullptr; }));
    AgentChatView *view = chatView();
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("agentChatTitle")), nullptr);
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("agentChatClose")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field) << "the tab leaves the focus in the composer";
    // Tab leads on from the composer into the chat's field.
    for (int i = 0; i < 60 && QApplication::focusWidget() != view->field(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    typeAndSend(view);
    ASSERT_TRUE(waitUntil([&] { return reply(view) != nullptr; }, 20000));
    EXPECT_EQ(reply(view)->toPlainText().trimmed(), QStringLiteral("Nothing is open."));
    EXPECT_EQ(live->model->agentChat().entries().size(), 2u);
    EXPECT_FALSE(view->unavailableNotice()->isVisible());

    // The tab stays when the connection goes off: its chat says why, keeps
    // what was typed and sends nothing until the connection is back.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("One more"));
    connect(false);
    ASSERT_TRUE(waitUntil([&] { return view->unavailableNotice()->isVisible(); }));
    EXPECT_EQ(view->unavailableNotice()->text(), QStringLiteral("Connect an agent in Settings to ask your agent."));
    EXPECT_FALSE(view->sendButton()->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(view->field()->toPlainText(), QStringLiteral("One more"));
    EXPECT_EQ(live->model->agentChat().entries().size(), 2u);
    EXPECT_FALSE(live->model->agentChat().busy());

    connect(true);
    ASSERT_TRUE(waitUntil([&] { return !view->unavailableNotice()->isVisible(); }));
    EXPECT_TRUE(view->sendButton()->isEnabled());
}

// Answers longer than the Ask tab at the smallest window: each one is laid
// out whole at the transcript's width (its last bullet too), the newest is
// scrolled into view, and the transcript scrolls with the app's own bar.
TEST_F(AgentChatInTheWindow, EachAnswerShowsWholeAndTheNewestComesIntoView)
{
    std::string answer = "These tasks are open:\n\n";
    for (int i = 1; i <= 12; ++i)
        answer += "- Task " + std::to_string(i) + " waits for a review of its changes and a decision on its plan\n";
    answer += "- **The last bullet**";
    start(answer);
    live->model->select(live->createTask("Tidy up"));
    ComposerTextField *field = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *screen = window->findChild<TaskConversationWorkspace *>();
            field =
                screen && screen->isVisible() && screen->thread() ? screen->thread()->composer()->textField() : nullptr;
            return field && field->isEnabled();
        },
        10000));
    field->setFocus();
    QTest::keySequence(field, task::tabShortcut(task::TaskWorkTab::ask));
    ASSERT_TRUE(waitUntil([&] { return chatView() != nullptr; }));
    AgentChatView *view = chatView();
    auto *transcript = view->transcript();
    EXPECT_EQ(transcript->verticalScrollBar()->property(theme::ThemedScrollView::kThemedProperty), true);
    for (int i = 0; i < 60 && QApplication::focusWidget() != view->field(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        typeAndSend(view);
        ASSERT_TRUE(
            waitUntil([&] { return live->model->agentChat().entries().size() == std::size_t(2 * round); }, 20000));
        drainEvents();
        const auto replies = view->findChildren<MarkdownPlanPreview *>(QStringLiteral("agentChatReply"));
        ASSERT_EQ(replies.size(), round);
        for (MarkdownPlanPreview *shown : replies) {
            EXPECT_TRUE(shown->toPlainText().contains(QStringLiteral("The last bullet")));
            EXPECT_GE(shown->height(), qCeil(shown->document()->size().height())) << "laid out whole";
            EXPECT_LE(shown->width(), transcript->viewport()->width());
        }
        const QWidget *newest = view->rows().back();
        const QRect inViewport(newest->mapTo(transcript->viewport(), QPoint(0, 0)), newest->size());
        EXPECT_LE(inViewport.bottom(), transcript->viewport()->height()) << "the newest answer's end is in view";
        EXPECT_GT(inViewport.bottom(), 0);
        EXPECT_GT(transcript->verticalScrollBar()->maximum(), 0) << "the answers are taller than the tab";
    }
}
