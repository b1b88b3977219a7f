// The board from the keyboard, in the real window against the real service:
// arrows walk the cards and columns, Return opens, the menu key and
// Shift+F10 open the card's menu, and Ctrl+Shift+arrows move a card through
// the same model call as a drop.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::board::ColumnWell;
using quillmere::board::KanbanView;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class BoardKeyboard : public MainWindowFixture<LiveWorkspace>
{
protected:
    void SetUp() override
    {
        first = live.createTask("Write the release notes");
        second = live.createTask("Check the sign-in flow");
        for (const char *title : {"Refactor the sync engine", "Fix the login", "Tidy the styles"})
            working.push_back(move(live.createTask(title), "In progress"));
        ASSERT_TRUE(openWindow(QSize(1480, 900), Until::active));
        live.model->navigate(WorkspacePage::board(first.boardId));
        QApplication::processEvents();
        board = window->findChild<KanbanView *>();
        ASSERT_TRUE(board && board->isVisible());
    }
    WorkItem move(const WorkItem &task, const char *status)
    {
        live.write<json::Value>(operation::moveTask, {{"id", task.id},
                                                       {"expectedRevision", live.find(task.id)->revision},
                                                       {"status", status}});
        return *live.find(task.id);
    }
    ColumnWell &well(WorkStatus status) const { return board->column(status)->well(); }
    std::vector<std::string> order(WorkStatus status) const
    {
        std::vector<std::string> ids;
        for (const WorkItem &task : well(status).tasks())
            ids.push_back(task.id);
        return ids;
    }
    // The window's focus: an offscreen popup leaves no window active once it
    // closes, where a desktop gives the window back its focus.
    ColumnWell *focusedWell() const { return qobject_cast<ColumnWell *>(window->focusWidget()); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window->focusWidget(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    }
    // The card menu opened from the keyboard; Escape closes it again.
    QStringList menuOpenedBy(int key, Qt::KeyboardModifiers modifiers) const
    {
        QStringList entries;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                entries << action->text();
                if (action->menu())
                    for (QAction *status : action->menu()->actions())
                        entries << QStringLiteral("  ") + status->text() + QLatin1Char(' ')
                                       + status->shortcut().toString();
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        press(key, modifiers);
        return entries;
    }

    KanbanView *board = nullptr;
    WorkItem first, second;
    std::vector<WorkItem> working;
};

} // namespace

TEST_F(BoardKeyboard, ArrowsWalkTheCardsAndColumnsAndReturnOpens)
{
    // At the smallest window, where a focused card must be scrolled to.
    window->resize(window->minimumSize());
    QApplication::processEvents();
    const auto focusedCardShows = [&](ColumnWell &well) {
        const auto card = well.cardRect(*well.focusedId());
        return card && QRectF(well.viewport()->rect()).contains(*card);
    };
    // Tab from the page's commands reaches the first column's first card.
    board->newTaskButton()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8 && !focusedWell(); ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focusedWell(), &well(WorkStatus::todo));
    const std::vector<std::string> todo = order(WorkStatus::todo);
    EXPECT_EQ(well(WorkStatus::todo).focusedId(), std::optional(todo[0]));

    press(Qt::Key_Down);
    EXPECT_EQ(well(WorkStatus::todo).focusedId(), std::optional(todo[1]));
    EXPECT_TRUE(focusedCardShows(well(WorkStatus::todo)));
    press(Qt::Key_Down);
    EXPECT_EQ(well(WorkStatus::todo).focusedId(), std::optional(todo[1])) << "the last card stays";

    // Sideways to the next shown column, at the same row.
    press(Qt::Key_Right);
    ASSERT_EQ(focusedWell(), &well(WorkStatus::working));
    EXPECT_EQ(well(WorkStatus::working).focusedId(), std::optional(order(WorkStatus::working)[1]));
    press(Qt::Key_Down);
    EXPECT_TRUE(focusedCardShows(well(WorkStatus::working))) << "the third card, scrolled to";
    press(Qt::Key_Up);
    QAccessibleInterface *cards = QAccessible::queryAccessibleInterface(well(WorkStatus::working).viewport());
    ASSERT_TRUE(cards && cards->focusChild());
    EXPECT_TRUE(cards->focusChild()->text(QAccessible::Name).endsWith(
        QString::fromStdString(live.find(order(WorkStatus::working)[1])->title)))
        << "the screen reader follows";
    press(Qt::Key_Right);
    EXPECT_EQ(focusedWell(), &well(WorkStatus::working)) << "an empty Done column is passed over";
    press(Qt::Key_Left);
    EXPECT_EQ(focusedWell(), &well(WorkStatus::todo));

    keepScreenshot(window.get(), QStringLiteral("board-keyboard-focus.png"));
    press(Qt::Key_Return);
    EXPECT_EQ(live.model->window().selection(), std::optional(todo[1])) << "Return opens the task";
}

TEST_F(BoardKeyboard, TheMenuKeyAndShiftF10OpenTheCardMenuWithItsKeyboardMoves)
{
    well(WorkStatus::working).setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        const QStringList entries = menuOpenedBy(key, modifiers);
        ASSERT_FALSE(entries.isEmpty()) << "no menu for key " << key;
        EXPECT_EQ(entries.front(), QStringLiteral("Open task"));
        EXPECT_TRUE(entries.contains(QStringLiteral("Move to Trash")));
        EXPECT_TRUE(entries.contains(QStringLiteral("  To do Ctrl+Shift+Left"))) << entries.join('|').toStdString();
        EXPECT_TRUE(entries.contains(QStringLiteral("  Done Ctrl+Shift+Right"))) << entries.join('|').toStdString();
        EXPECT_EQ(focusedWell(), &well(WorkStatus::working)) << "the focus comes back";
    }

    // Move to Trash, chosen from the keyboard.
    const std::string trashed = *well(WorkStatus::working).focusedId();
    QTimer::singleShot(0, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QTest::keyClick(menu, Qt::Key_Up); // the last entry
        QTest::keyClick(menu, Qt::Key_Return);
    });
    press(Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([&] { return live.find(trashed) == nullptr || live.find(trashed)->deleted; }));
}

TEST_F(BoardKeyboard, CtrlShiftArrowsMoveTheCardAsADropWouldAndTheFocusFollows)
{
    ColumnWell &progress = well(WorkStatus::working);
    progress.setFocus(Qt::TabFocusReason);
    const std::vector<std::string> before = order(WorkStatus::working);
    ASSERT_EQ(before.size(), 3u);

    // Down within the column: after the card below it.
    press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return order(WorkStatus::working) == std::vector{before[1], before[0], before[2]}; }));
    EXPECT_EQ(progress.focusedId(), std::optional(before[0])) << "the focus stays on the moved card";
    press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return order(WorkStatus::working) == before; }));

    // Right: into Done, with the focus.
    press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return live.find(before[0])->status == WorkStatus::done; }));
    ASSERT_TRUE(waitUntil([&] { return focusedWell() == &well(WorkStatus::done); }));
    EXPECT_EQ(well(WorkStatus::done).focusedId(), std::optional(before[0]));

    // To do takes no place from a drop: Up there changes nothing.
    well(WorkStatus::todo).setFocus(Qt::TabFocusReason);
    const auto revision = live.model->store().workspace()->revision;
    press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    // A read answered after the key: a write the key made went before it.
    ASSERT_FALSE(run(live.model->store().refresh()));
    EXPECT_EQ(live.model->store().workspace()->revision, revision);
}
