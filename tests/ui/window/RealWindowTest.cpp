#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"
#include "ui/board/TaskCardPainter.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/window/ListPages.h"
#include "ui/window/Sidebar.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

using quillmere::board::ColumnView;
using quillmere::board::ColumnWell;
using quillmere::board::KanbanView;
using quillmere::board::TaskCardPainter;
using quillmere::theme::AgentThinkingText;
using quillmere::theme::ThemedScrollView;
using quillmere::window::ArchiveView;
using quillmere::window::MainWindow;
using quillmere::window::RecentTasksView;
using quillmere::window::Sidebar;
using quillmere::window::SidebarButton;
using quillmere::window::TaskRowList;
using quillmere::window::TrashView;

using namespace quillmere;
using namespace quillmere::test;

namespace {

WorkItem card(std::string id, std::string title, WorkStatus status, std::optional<std::string> key = std::nullopt)
{
    WorkItem item = test::task(std::move(id), std::move(title), "2026-12-14T10:06:06.000Z");
    item.status = status;
    item.taskKey = std::move(key);
    return item;
}

// A board with a card of each kind in every column, a working run, and
// tasks in the Archive and the Trash.
Workspace busyWorkspace()
{
    WorkItem dated = card("due", "Draft the onboarding copy for the welcome screen", WorkStatus::todo, "QM-2");
    dated.dueDate = "2026-12-31";
    WorkItem archived = card("arc", "Archived with a key", WorkStatus::done, "QM-9");
    archived.archivedAt = "2026-12-15T08:00:00Z";
    WorkItem archivedBare = card("arc2", "Archived without a key", WorkStatus::done);
    archivedBare.archivedAt = "2026-12-14T08:00:00Z";
    WorkItem trashed = card("del", "Deleted draft", WorkStatus::todo, "QM-11");
    trashed.deleted = true;
    trashed.deletedAt = "2026-12-15T09:00:00Z";
    Workspace snapshot =
        workspace({card("todo", "Write the release notes", WorkStatus::todo, "QM-1"), dated,
                   card("sent", "Check the sign-in flow", WorkStatus::sent, "QM-3"),
                   card("work", "Refactor the sync engine", WorkStatus::working, "QM-4"),
                   card("done", "Ship the beta", WorkStatus::done, "QM-5"), archived, archivedBare, trashed});
    assignRun(snapshot, agentRun("r1", "work", "working"));
    snapshot.agentConnectionReady = true;
    return snapshot;
}

// The application's main window over a fake service, with a system
// appearance the test sets by hand.
class RealWindow : public MainWindowFixture<>
{
protected:
    RealWindow() : MainWindowFixture(busyWorkspace()) {}
    void SetUp() override { ASSERT_TRUE(openWindow(MainWindow::kInitialSize)); }

    void navigate(const WorkspacePage &page)
    {
        live.model->navigate(page);
        QApplication::processEvents();
    }
    template <class T> T *find(const char *name = nullptr) const
    {
        return name ? window->findChild<T *>(QString::fromLatin1(name)) : window->findChild<T *>();
    }
    void saveScreenshot(const QString &name) const { quillmere::test::keepScreenshot(window.get(), name); }
};

} // namespace

TEST_F(RealWindow, TheBoardAndSidebarFitTheMinimumSize)
{
    window->resize(980, 640);
    navigate(WorkspacePage::board("A"));
    auto *board = find<KanbanView>();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->isVisible());
    EXPECT_EQ(board->columns().size(), 4u);
    for (ColumnView *column : board->columns()) {
        SCOPED_TRACE(column->headingText().toStdString());
        // Right after start a scroll bar shows only where the cards overflow.
        const QScrollBar *bar = column->well().verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), bar->maximum() > 0);
        if (column->status() != WorkStatus::todo) {
            EXPECT_FALSE(bar->isVisible()) << "one card never needs one";
        }
        EXPECT_GE(column->width(), column->headingWidth()) << "the whole title, count and controls fit";
        for (const WorkItem &task : column->well().tasks()) {
            const auto rect = column->well().cardRect(task.id);
            const auto *layout = column->well().cardLayout(task.id);
            ASSERT_TRUE(rect && layout);
            const auto footer = TaskCardPainter::footer(*layout, rect->topLeft());
            EXPECT_LE(footer.due.right(), footer.worker.left()) << task.title << ": footer texts apart";
        }
    }
    auto *sidebar = find<Sidebar>();
    auto *settings = find<SidebarButton>("sidebarSettings");
    const auto inside = [&] {
        const QRect row(settings->mapTo(window.get(), QPoint(0, 0)), settings->size());
        const QRect column(sidebar->mapTo(window.get(), QPoint(0, 0)), sidebar->size());
        return settings->isVisible() && column.contains(row) && window->rect().contains(column);
    };
    EXPECT_TRUE(inside()) << "the Settings row is whole";
    saveScreenshot(QStringLiteral("board-minimum-size.png"));

    // An open task adds two entries to the sidebar; Settings still fits.
    for (const WorkItem &task : live.model->store().workspace()->tasks)
        if (task.id == "work")
            live.model->select(task);
    QApplication::processEvents();
    ASSERT_TRUE(find<SidebarButton>("sidebarAskQuillmere")->isVisible());
    EXPECT_TRUE(inside());
}

TEST_F(RealWindow, ReducedMotionReachesEveryAnimation)
{
    // The board is made only when first shown, after the setting changed.
    navigate(WorkspacePage::recent());
    appearance.setReduceMotion(true);
    navigate(WorkspacePage::board("A"));
    auto *board = find<KanbanView>();
    ASSERT_NE(board, nullptr);
    ColumnWell &working = board->column(WorkStatus::working)->well();
    EXPECT_FALSE(working.animating()) << "a working run rests";

    appearance.setReduceMotion(false);
    EXPECT_TRUE(working.animating()) << "a working run sways and gleams";
    auto *thinking = new AgentThinkingText(QStringLiteral("Working"), {}, board);
    thinking->show();
    EXPECT_TRUE(thinking->nextRedraw());

    appearance.setReduceMotion(true);
    EXPECT_FALSE(working.animating());
    EXPECT_FALSE(thinking->nextRedraw()) << "the thinking text shows its dim text only";
}

TEST_F(RealWindow, ArchiveAndTrashRowsWorkFromTheKeyboard)
{
    window->resize(980, 640);
    navigate(WorkspacePage::archive());
    auto *archive = find<ArchiveView>();
    ASSERT_NE(archive, nullptr);
    auto *subtitle = archive->findChild<QLabel *>(QStringLiteral("pageSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << "the whole subtitle shows";
    TaskRowList *list = archive->list();
    ASSERT_EQ(list->rows().size(), 2u);
    // Tab from the page's search field reaches the list's first row.
    archive->findChild<QLineEdit *>()->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 6 && !list->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->focusedPart(), TaskRowList::Part::row);

    // Names for assistive technology: on the button, not on its menu.
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    QStringList names;
    for (int i = 0; i < rows->childCount(); ++i)
        names << rows->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("More actions for QM-9 · Archived with a key")))
        << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("More actions for Archived without a key")));
    EXPECT_EQ(rows->focusChild()->text(QAccessible::Name), QStringLiteral("QM-9, Archived with a key"));

    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->focusedPart(), TaskRowList::Part::reopen);
    EXPECT_EQ(rows->focusChild()->text(QAccessible::Name), QStringLiteral("Reopen"));
    saveScreenshot(QStringLiteral("archive-keyboard-focus.png"));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return live.fake->count("move_task") == 1; }));

    // "…" opens its menu from the keyboard, and Escape closes it again.
    QTest::keyClick(list, Qt::Key_Right);
    ASSERT_EQ(list->focusedPart(), TaskRowList::Part::more);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Move to Trash"));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->focusedPart(), TaskRowList::Part::more) << "the same control on the next row";

    navigate(WorkspacePage::trash());
    TaskRowList *trash = find<TrashView>()->list();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    trash->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(trash->hasFocus());
    EXPECT_EQ(trash->focusedPart(), TaskRowList::Part::restore);
    QAccessibleInterface *trashRows = QAccessible::queryAccessibleInterface(trash);
    QStringList trashNames;
    for (int i = 0; i < trashRows->childCount(); ++i)
        trashNames << trashRows->child(i)->text(QAccessible::Name);
    EXPECT_EQ(trashNames, (QStringList{QStringLiteral("QM-11, Deleted draft"), QStringLiteral("Restore"),
                                       QStringLiteral("Permanently delete Deleted draft")}));
    QTest::keyClick(trash, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return live.fake->count("restore_task") == 1; }));
    QTest::keyClick(trash, Qt::Key_Right);
    QTest::keyClick(trash, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return live.fake->count("preview_destructive_action") == 1; }));
    // Tab past the last control leaves the list.
    QTest::keyClick(trash, Qt::Key_Tab);
    EXPECT_FALSE(trash->hasFocus());
}

TEST_F(RealWindow, ARecentRowOpensItsTaskFromTheKeyboard)
{
    navigate(WorkspacePage::recent());
    TaskRowList *recent = find<RecentTasksView>()->list();
    recent->setFocus(Qt::TabFocusReason);
    QTest::keyClick(recent, Qt::Key_Down);
    const std::string second = recent->rows()[1].task.id;
    QTest::keyClick(recent, Qt::Key_Return);
    EXPECT_EQ(live.model->window().selection(), std::optional<std::string>(second));
}

// Four columns share a wide window between them: nothing to scroll sideways.
TEST_F(RealWindow, FourColumnsFitAWideWindowWithoutAScrollBar)
{
    for (const int width : {1480, 1481, 1600}) {
        SCOPED_TRACE(width);
        window->resize(width, 900);
        navigate(WorkspacePage::board("A"));
        auto *board = find<KanbanView>();
        ASSERT_NE(board, nullptr);
        ASSERT_EQ(board->columns().size(), 4u);
        QApplication::processEvents();
        const auto *scroll = board->findChild<ThemedScrollView *>();
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << "the strip is " << scroll->widget()->width() << " wide in " << scroll->viewport()->width();
    }
}
