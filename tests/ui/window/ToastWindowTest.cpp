// The task-created card in the real main window: in the bottom-trailing
// corner of the content, lifted above the open task's composer, beside the
// work pane rather than over it, with a page (the board, the assistant)
// laid out above it, so it covers no control; and gone once a restore has
// replaced every task.
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/window/MainWindow.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::TaskWorkTab;
using quillmere::theme::FakeSystemAppearance;
using quillmere::theme::QuillmereStyle;
using quillmere::window::MainWindow;
using quillmere::window::TaskCreatedToast;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class ToastInWindow : public MainWindowFixture<>
{
protected:
    ToastInWindow() : MainWindowFixture(workspace({test::task("t1", "Write the release notes")})) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow());
        live.model->window().setCreatedTask(test::task("new", "Draft the onboarding copy"));
        ASSERT_TRUE(waitUntil([&] { return toast() && toast()->isVisible(); }));
    }

    TaskCreatedToast *toast() const { return window->findChild<TaskCreatedToast *>(); }
    QRect placeOf(const QWidget *widget) const { return {widget->mapTo(window->view(), QPoint(0, 0)), widget->size()}; }
    // The card, once it has settled, is clear of `row` and above it.
    bool above(const QWidget *row) const
    {
        QApplication::processEvents();
        const QRect card = placeOf(toast());
        return !card.intersects(placeOf(row)) && card.bottom() < placeOf(row).top();
    }

    bool clearOf(const QWidget *control) const
    {
        QApplication::processEvents();
        return !placeOf(toast()).intersects(placeOf(control));
    }
};

} // namespace

TEST_F(ToastInWindow, ItSitsAboveTheBottomRowsAndARestoreTakesItAway)
{
    // A page with no such row: the corner, 20 points in.
    const QRect view = window->view()->rect();
    EXPECT_EQ(placeOf(toast()).right(), view.right() - 20);
    EXPECT_EQ(placeOf(toast()).bottom(), view.bottom() - 20);
    keepScreenshot(window.get(), QStringLiteral("task-created-card.png"));

    // The open task: above its composer, also once the composer grows.
    TaskConversationWorkspace *screen = openFirstTask();
    ASSERT_TRUE(screen);
    ComposerTextField *field = screen->thread()->composer()->textField();
    QWidget *composer = screen->thread()->composer();
    EXPECT_TRUE(waitUntil([&] { return above(composer); }));
    field->setFocus();
    for (int line = 0; line < 4; ++line) {
        QTest::keyClicks(field, QStringLiteral("A longer message"));
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_TRUE(waitUntil([&] { return above(composer); })) << "the card follows the growing composer";
    EXPECT_TRUE(toast()->isVisible()) << "no timer takes it away";

    // The assistant's page lays out above the card: its request row clear of it.
    QTest::keyClick(field, Qt::Key_Escape);
    live.model->navigate(WorkspacePage::assistant());
    QWidget *send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        send = window->findChild<QWidget *>(QStringLiteral("assistantSend"));
        return send && send->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return clearOf(send); }));
    EXPECT_TRUE(clearOf(window->findChild<QWidget *>(QStringLiteral("assistantRequest"))));

    // A restore replaces every task: the card offered one that is gone.
    live.fake->sendLine({{"event", "conversation-reset"}});
    EXPECT_TRUE(waitUntil([&] { return !live.model->window().createdTask(); }));
    EXPECT_TRUE(waitUntil([&] { return !toast() || !toast()->isVisible(); }));
}

namespace {

// The card over content that reaches the bottom edge: a work pane whose
// every tab is controls to its foot, a board column full of cards.
class ToastOverContent : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!qobject_cast<QuillmereStyle *>(QApplication::style()))
            QApplication::setStyle(new QuillmereStyle);
    }
    void open(QSize size)
    {
        window = std::make_unique<MainWindow>(*live.model, &appearance);
        window->resize(size.isValid() ? size : window->minimumSize());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        live.model->window().setCreatedTask(test::task("new", "Draft the onboarding copy"));
        ASSERT_TRUE(waitUntil([&] { return toast() && toast()->isVisible(); }));
    }
    void TearDown() override { window.reset(); }

    TaskCreatedToast *toast() const { return window->findChild<TaskCreatedToast *>(); }
    QRect placeOf(const QWidget *widget) const { return {widget->mapTo(window->view(), QPoint(0, 0)), widget->size()}; }
    // The buttons and fields the settled card lies over.
    std::vector<std::string> coveredControls() const
    {
        QApplication::processEvents();
        const QRect card = placeOf(toast());
        std::vector<std::string> covered;
        for (const QWidget *w : window->findChildren<QWidget *>()) {
            const bool control = qobject_cast<const QAbstractButton *>(w)
                                 || (w->focusPolicy() & Qt::TabFocus && !qobject_cast<const QAbstractScrollArea *>(w));
            if (control && w->isVisible() && window->view()->isAncestorOf(w) && w != toast()
                && !toast()->isAncestorOf(w) && !w->isAncestorOf(toast())
                && card.intersects(w->visibleRegion().boundingRect().translated(placeOf(w).topLeft())))
                covered.push_back(w->metaObject()->className() + std::string(" ") + w->objectName().toStdString());
        }
        return covered;
    }

    FakeWorkspace live{workspace([] {
        std::vector<WorkItem> tasks{test::task("t1", "Write the release notes")};
        for (int i = 0; i < 12; ++i) {
            WorkItem done = test::task("d" + std::to_string(i), "Shipped change number " + std::to_string(i));
            done.status = WorkStatus::done;
            tasks.push_back(done);
        }
        return tasks;
    }())};
    FakeSystemAppearance appearance;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(ToastOverContent, ItStaysBesideTheWorkPaneOnItsAskTab)
{
    open(MainWindow::kInitialSize);
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    live.answerThreadReads();
    auto *screen = window->findChild<TaskConversationWorkspace *>();
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible() && screen->thread(); }));
    if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::ask)
        screen->shortcut(TaskWorkTab::ask);
    QWidget *send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        send = screen->workPane()->findChild<QWidget *>(QStringLiteral("agentChatSend"));
        return screen->workPane()->isVisible() && send && send->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return !placeOf(toast()).intersects(placeOf(screen->workPane())); }))
        << "the card sits in the thread's corner, not over the pane's request row";
    EXPECT_LT(placeOf(toast()).bottom(), placeOf(screen->thread()->composer()).top());
    EXPECT_EQ(coveredControls(), std::vector<std::string>{});
}

TEST_F(ToastOverContent, ABoardKeepsItsCardsClearOfIt)
{
    open(QSize());
    live.model->navigate(WorkspacePage::all());
    auto *board = window->findChild<board::KanbanView *>();
    ASSERT_TRUE(waitUntil([&] { return board && board->isVisible() && board->column(WorkStatus::done); }));
    board::ColumnView *done = board->column(WorkStatus::done);
    ASSERT_TRUE(waitUntil([&] { return done->well().cardRect("d11").has_value(); }));
    for (board::ColumnView *column : board->columns())
        EXPECT_TRUE(waitUntil([&] { return !placeOf(toast()).intersects(placeOf(column)); }))
            << "no card of the " << int(column->status()) << " column can lie under it";
    EXPECT_EQ(coveredControls(), std::vector<std::string>{});

    // Gone, the board has its room again.
    const int height = done->height();
    live.model->window().setCreatedTask(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return done->height() > height; }));
}
