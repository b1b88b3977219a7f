// The task-created card in the real main window at its minimum size: in the
// bottom-trailing corner of the content, lifted above the open task's
// composer and the assistant's request row so it covers none of their
// controls, and gone once a restore has replaced every task.
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WorkspaceView.h"

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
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

    // The assistant's page: above its request row.
    QTest::keyClick(field, Qt::Key_Escape);
    live.model->navigate(WorkspacePage::assistant());
    QWidget *send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        send = window->findChild<QWidget *>(QStringLiteral("assistantSend"));
        return send && send->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return above(send); }));
    EXPECT_TRUE(above(window->findChild<QWidget *>(QStringLiteral("assistantRequest"))));

    // A restore replaces every task: the card offered one that is gone.
    live.fake->sendLine({{"event", "conversation-reset"}});
    EXPECT_TRUE(waitUntil([&] { return !live.model->window().createdTask(); }));
    EXPECT_TRUE(waitUntil([&] { return !toast() || !toast()->isVisible(); }));
}
