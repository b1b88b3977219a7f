// The dashboard page and its task rows against a model over a fake service:
// paging, the scope's fallback, the toolbar menu and the rows' writes.

#include "tests/ui/window/WindowTestSupport.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/dashboard/DashboardParts.h"
#include "ui/dashboard/DashboardTask.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <functional>

using namespace quillmere;
using namespace quillmere::test;
using quillmere::dashboard::Attention;
using quillmere::dashboard::DashboardTask;
using quillmere::dashboard::DashboardView;
using pairwell::OpenTaskSort;

namespace {

WorkItem todo(int n, std::string board = "A")
{
    char id[16];
    std::snprintf(id, sizeof id, "t%03d", n);
    char created[40];
    std::snprintf(created, sizeof created, "2026-03-01T09:%02d:00.000Z", n % 60);
    WorkItem item = test::task(id, "Task " + std::to_string(n), created);
    item.boardId = std::move(board);
    item.taskKey = "QM-" + std::to_string(n);
    return item;
}

Workspace manyTodos(int count)
{
    std::vector<WorkItem> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(todo(i));
    return workspace(std::move(tasks));
}

// The page in a window of its own, tall enough that the list reveals what
// the boundary asks for.
struct ShownPage
{
    explicit ShownPage(WorkspaceModel &model, QSize size = {1200, 6000})
    {
        window.setCentralWidget(view = new DashboardView(model));
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QMainWindow window;
    DashboardView *view = nullptr;
};

std::vector<const json::Value *> requestsNamed(const FakeTransport &fake, const std::string &name)
{
    std::vector<const json::Value *> out;
    for (const auto &request : fake.held)
        if (request["name"] == name)
            out.push_back(&request);
    return out;
}

} // namespace

TEST(DashboardPage, ListRevealsInBatchesOfSixAsItsEndComesIntoView)
{
    for (const auto &[tasks, settled] : std::vector<std::pair<int, std::size_t>>{{6, 6}, {7, 7}, {18, 18}}) {
        FakeWorkspace live(manyTodos(tasks));
        DashboardView hidden(*live.model);
        EXPECT_EQ(hidden.rows().size(), std::min<std::size_t>(6, std::size_t(tasks))) << tasks;
        EXPECT_EQ(!hidden.pageBoundary()->isHidden(), tasks > 6) << tasks;

        ShownPage page(*live.model);
        EXPECT_TRUE(waitUntil([&] { return page.view->rows().size() == settled; })) << tasks;
        // What the reveal set off on the loop (layout, boundary checks) has had its turn.
        ASSERT_TRUE(processEventsPast(0, 5)) << tasks;
        EXPECT_EQ(page.view->rows().size(), settled) << tasks;
        EXPECT_TRUE(page.view->pageBoundary()->isHidden()) << tasks;
    }
}

// As at start-up: the page shows before the workspace is read, then the
// list comes whole. Rows for the viewport are made, and none beyond the
// batch whose end passes it (each row is widgets, shadow and text laid out).
TEST(DashboardPage, AListArrivingOnAShownPageRevealsTheBatchesTheViewportReachesAndNoMore)
{
    FakeWorkspace live(manyTodos(0));
    ShownPage page(*live.model, {1200, 2400});
    DashboardView &view = *page.view;
    live.fake->snapshot = manyTodos(60);
    live.fake->sendLine(json::Value{{"event", "changed"}});
    ASSERT_TRUE(waitUntil([&] { return !view.rows().empty(); }));
    ASSERT_TRUE(processEventsPast(0, 5));

    QWidget *viewport = view.scrollView()->viewport();
    view.column()->layout()->activate();
    const int reach = viewport->height() + 60;
    const std::size_t revealed = view.rows().size();
    EXPECT_EQ(std::int64_t(revealed), view.revealed());
    EXPECT_GT(revealed, 6u) << "the viewport reaches past the first batch";
    EXPECT_GE(view.pageBoundary()->mapTo(viewport, QPoint(0, 0)).y(), reach);
    const DashboardTask *lastBefore = view.rows()[revealed - 7];
    EXPECT_LT(lastBefore->mapTo(viewport, QPoint(0, lastBefore->height())).y(), reach)
        << revealed << " rows: the batch before the last already ended beyond the viewport";
}

TEST(DashboardPage, EveryChoiceOfTheListStartsItAgainFromTheFirstBatch)
{
    Workspace snapshot = manyTodos(18);
    snapshot.tasks[0].priority = Priority::urgent;
    snapshot.tasks[1].boardId = "B";
    FakeWorkspace live(snapshot);
    ShownPage page(*live.model);
    DashboardView &view = *page.view;
    const std::vector<std::pair<const char *, std::function<void()>>> resets{
        {"sort", [&] { view.setSort(view.sort() == OpenTaskSort::newest ? OpenTaskSort::priority : OpenTaskSort::newest); }},
        {"priority", [&] { view.setPriority(view.priority() ? std::nullopt : std::optional(Priority::none)); }},
        {"scope", [&] { view.setScope(view.scope().empty() ? "A" : ""); }},
        {"same tile", [&] { view.chooseFilter(view.filter()); }},
        {"urgent segment", [&] { emit view.flowBar()->urgentPressed(); }},
        {"urgent legend", [&] { view.legend().front()->click(); }},
        {"done legend", [&] { view.legend().back()->click(); }},
        {"a tile", [&] { view.tiles()[1]->click(); }},
    };
    for (const auto &[name, reset] : resets) {
        view.chooseFilter(Attention::all);
        view.setPriority(std::nullopt);
        view.setScope("");
        EXPECT_TRUE(waitUntil([&] { return view.revealed() >= 18; })) << name;
        reset();
        EXPECT_EQ(view.revealed(), 6) << name;
    }
    emit view.flowBar()->urgentPressed();
    EXPECT_EQ(view.filter(), Attention::urgent);
    view.legend().back()->click();
    EXPECT_EQ(view.filter(), Attention::done);
}

TEST(DashboardPage, AScopeWhoseProjectIsDeletedFallsBackToAllProjects)
{
    Workspace snapshot = manyTodos(3);
    FakeWorkspace live(snapshot);
    DashboardView view(*live.model);
    view.setScope("B");
    QPointer<QWidget> panel = view.agentActivity();
    EXPECT_EQ(view.subtitleText(), QStringLiteral("What needs your attention on Beta."));
    EXPECT_EQ(view.scopePicker()->choices(), (std::vector<std::string>{"", "A", "B"}));

    snapshot.boards.pop_back();
    snapshot.revision = 2;
    live.fake->snapshot = snapshot;
    live.model->store().scheduleRefresh();
    EXPECT_TRUE(waitUntil([&] { return view.scope().empty(); }));
    EXPECT_EQ(view.subtitleText(), QStringLiteral("What needs your attention across all your projects."));
    EXPECT_EQ(view.scopePicker()->selection(), std::string());
    EXPECT_EQ(view.revealed(), 6);
    EXPECT_NE(view.agentActivity(), panel.data());
}

TEST(DashboardPage, TheSortMenuIsAToolbarActionOnlyOffTheDoneFilter)
{
    FakeWorkspace live(manyTodos(2));
    DashboardView view(*live.model);
    int changes = 0;
    QObject::connect(&view, &DashboardView::toolbarActionsChanged, [&] { ++changes; });
    ASSERT_EQ(view.toolbarActions().size(), 1);
    auto *action = qobject_cast<QWidgetAction *>(view.toolbarActions().front());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->defaultWidget(), view.sortMenuButton());
    EXPECT_EQ(view.sortMenuButton()->accessibleName(), QStringLiteral("Sort and filter tasks"));
    QMenu *menu = view.sortMenu();
    EXPECT_EQ(view.sortMenuButton()->menu(), menu);
    QStringList texts;
    for (QAction *item : menu->actions())
        texts << item->text();
    EXPECT_EQ(texts, (QStringList{"Sort tasks", "Newest first", "Priority", "Due date", "Filter by priority",
                                  "All priorities", "Urgent", "High", "Medium", "Low", "No priority"}));
    menu->actions()[2]->trigger();
    EXPECT_EQ(view.sort(), OpenTaskSort::priority);
    menu->actions()[10]->trigger();
    EXPECT_EQ(view.priority(), Priority::none);
    EXPECT_TRUE(menu->actions()[10]->isChecked());
    EXPECT_FALSE(menu->actions()[5]->isChecked());
    EXPECT_EQ(changes, 0);

    view.tiles().back()->click();
    EXPECT_TRUE(view.toolbarActions().isEmpty());
    EXPECT_EQ(changes, 1);
    view.tiles()[1]->click();
    EXPECT_EQ(view.toolbarActions(), QList<QAction *>{action});
    EXPECT_EQ(changes, 2);
    // Another filter off Done keeps the menu, and says nothing.
    view.tiles()[0]->click();
    EXPECT_EQ(changes, 2);
}

TEST(DashboardPage, TheSortIsKeptInTheSettingsByItsTitle)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    EXPECT_EQ(dashboard::storedSort(&settings), OpenTaskSort::newest);
    for (const auto &[stored, sort] : std::vector<std::pair<QString, OpenTaskSort>>{
             {"Priority", OpenTaskSort::priority}, {"Due date", OpenTaskSort::dueDate},
             {"Newest first", OpenTaskSort::newest}, {"priority", OpenTaskSort::newest}, {"", OpenTaskSort::newest}}) {
        settings.setValue(DashboardView::kSortKey, stored);
        EXPECT_EQ(dashboard::storedSort(&settings), sort) << stored.toStdString();
    }
    dashboard::storeSort(&settings, OpenTaskSort::dueDate);
    EXPECT_EQ(settings.value(DashboardView::kSortKey).toString(), QStringLiteral("Due date"));
    EXPECT_EQ(dashboard::storedSort(nullptr), OpenTaskSort::newest);
}

TEST(DashboardPage, FiguresEmptyStatesAndFootersFollowTheFilter)
{
    WorkItem one = todo(1);
    WorkItem done = todo(2);
    done.status = WorkStatus::done;
    WorkItem sentOnly = todo(3, "B");
    sentOnly.status = WorkStatus::sent;
    FakeWorkspace live(workspace({one, done, sentOnly}));
    DashboardView view(*live.model);
    // The sent task is open too.
    EXPECT_EQ(view.openCountLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("openWord"))->text(), QStringLiteral("open tasks"));
    view.setScope("A");
    EXPECT_EQ(view.openCountLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("openWord"))->text(), QStringLiteral("open task"));
    view.setScope("");
    EXPECT_EQ(view.projectSubtitle()->text(),
              QStringLiteral("3 current tasks · Completion is Done divided by total tasks."));
    EXPECT_EQ(view.footerText()->text(), QStringLiteral("Ignored tasks can be restored from Trash."));
    EXPECT_TRUE(view.viewArchiveButton()->isHidden());

    view.chooseFilter(Attention::overdue);
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("You’re all caught up."));
    EXPECT_TRUE(view.footerText()->parentWidget()->isHidden());

    view.chooseFilter(Attention::done);
    EXPECT_TRUE(view.emptyState()->isHidden());
    EXPECT_EQ(view.footerText()->text(),
              QStringLiteral("Recently completed first · Automatically archived after seven days."));
    EXPECT_FALSE(view.viewArchiveButton()->isHidden());
    EXPECT_TRUE(view.tiles().back()->isCurrent());

    // The project that holds only a sent task: its count, zero columns, 0%.
    ASSERT_EQ(view.projectTable()->rows().size(), 2u);
    EXPECT_EQ(view.projectTable()->cellTexts(1),
              (QStringList{"Beta", "1", "", "0", "0", "0", "0", "0%"}));
    EXPECT_EQ(view.projectTable()->cellTexts(0),
              (QStringList{"Alpha", "2", "", "0", "1", "0", "1", "50%"}));
    EXPECT_EQ(view.projectTable()->height(), dashboard::projectTableHeight(2));
}

TEST(DashboardPage, TheProjectTableOpensItsRowsFromTheKeyboardAndNamesThem)
{
    Workspace snapshot = manyTodos(2);
    snapshot.tasks[1].boardId = "B";
    FakeWorkspace live(snapshot);
    ShownPage page(*live.model, {1200, 900});
    dashboard::ProjectTable *table = page.view->projectTable();
    ASSERT_EQ(table->rows().size(), 2u);
    QStringList names;
    for (QAbstractButton *button : table->rowButtons())
        names << button->accessibleName();
    EXPECT_EQ(names, (QStringList{"Open project Alpha", "Open project Beta"}));

    // Tab reaches the table, its first row current.
    page.view->scopePicker()->setFocus();
    for (int i = 0; i < 100 && QApplication::focusWidget() != table; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentRow(), 0);

    const auto opened = [&] { return live.model->window().page(); };
    const struct
    {
        Qt::Key key;
        int current;
        const char *board;
    } presses[] = {
        {Qt::Key_Up, 0, nullptr},       {Qt::Key_Down, 1, nullptr}, {Qt::Key_Down, 1, nullptr},
        {Qt::Key_Return, 1, "B"},       {Qt::Key_Up, 0, nullptr},   {Qt::Key_Space, 0, "A"},
        {Qt::Key_End, 1, nullptr},      {Qt::Key_Enter, 1, "B"},
    };
    for (const auto &press : presses) {
        live.model->navigate(WorkspacePage::dashboard());
        QTest::keyClick(table, press.key);
        EXPECT_EQ(table->currentRow(), press.current) << press.key;
        EXPECT_EQ(opened(), press.board ? WorkspacePage::board(press.board) : WorkspacePage::dashboard()) << press.key;
    }

    // The mouse opens the row it clicks, through the same named buttons.
    live.model->navigate(WorkspacePage::dashboard());
    QTest::mouseClick(table->rowButtons()[0], Qt::LeftButton);
    EXPECT_EQ(opened(), WorkspacePage::board("A"));

    // A scope of one project: one row, and the current row stays on the table.
    page.view->setScope("B");
    ASSERT_EQ(table->rows().size(), 1u);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->rowButtons().size(), 1u);
}

TEST(DashboardPage, ANarrowPageStacksTheOverviewAndScrollsTheTableSideways)
{
    FakeWorkspace live(manyTodos(2));
    ShownPage wide(*live.model, {1400, 900});
    EXPECT_TRUE(waitUntil([&] { return !wide.view->overviewIsCompact(); }));
    ShownPage narrow(*live.model, {560, 900});
    EXPECT_TRUE(waitUntil([&] { return narrow.view->overviewIsCompact(); }));
    EXPECT_GE(narrow.view->projectTable()->width(), dashboard::ProjectTable::kMinimumWidth);
    EXPECT_LE(wide.view->column()->width(), DashboardView::kMaximumWidth);
    // Every header whole, at the narrowest table and the widest page.
    for (const ShownPage *page : {&narrow, &wide})
        for (const QString &header : page->view->projectTable()->shownHeaders())
            EXPECT_FALSE(header.contains(QChar(0x2026))) << header.toStdString();
}

// Rows.

TEST(DashboardRow, WhatARowShowsFollowsItsTask)
{
    const QString today = board::CalendarDay::today();
    const QString tomorrow = board::CalendarDay::key(QDate::currentDate().addDays(1));
    const QString yesterday = board::CalendarDay::key(QDate::currentDate().addDays(-1));
    WorkItem plain = todo(1);
    plain.taskKey.reset();
    plain.dueDate = today.toStdString();
    WorkItem dueLater = todo(2);
    dueLater.dueDate = tomorrow.toStdString();
    dueLater.issueType = pairwell::IssueType::bug;
    WorkItem late = todo(3);
    late.dueDate = yesterday.toStdString();
    late.issueType = pairwell::IssueType::issue;
    late.boardId = "gone";
    WorkItem done = todo(4);
    done.status = WorkStatus::done;
    done.dueDate = yesterday.toStdString();
    done.recordedCompletionAt = "not a time";
    WorkItem agent = todo(5);
    agent.status = WorkStatus::working;
    Workspace snapshot = workspace({plain, dueLater, late, done, agent});
    snapshot.agentAssignments = {{agent.id, "run"}};
    FakeWorkspace live(snapshot);

    struct Case
    {
        WorkItem item;
        QString open, due, action, meta, trash;
        bool bug, dropdown, date;
    };
    const std::vector<Case> cases{
        {plain, "Open Task 1", "Due today", "Complete", "Alpha  ·  To do", "Move Task 1 to Trash", false, true, true},
        {dueLater, "Open QM-2 · Task 2", "Due " + board::CalendarDay::label(tomorrow), "Complete",
         "Alpha  ·  To do", "Move QM-2 · Task 2 to Trash", true, true, true},
        {late, "Open QM-3 · Task 3", "Overdue · " + board::CalendarDay::label(yesterday), "Complete",
         "Project  ·  To do", "Move QM-3 · Task 3 to Trash", false, true, true},
        {done, "Open QM-4 · Task 4", "", "Reopen", "Alpha  ·  Done", "Move QM-4 · Task 4 to Trash", false, false,
         false},
        {agent, "Open QM-5 · Task 5", "", "Review", "Alpha  ·  In progress  ·  Agent task",
         "Move QM-5 · Task 5 to Trash", false, true, true},
    };
    for (const Case &c : cases) {
        DashboardTask row(*live.model, c.item, board::CalendarDay::today());
        SCOPED_TRACE(c.item.id);
        EXPECT_EQ(row.openButton()->accessibleName(), c.open);
        EXPECT_EQ(row.dueLabel() ? row.dueLabel()->text() : QString(), c.due);
        EXPECT_EQ(row.actionButton()->text(), c.action);
        EXPECT_EQ(row.actionButton()->accessibleName(), c.action + c.open.mid(4));
        EXPECT_EQ(row.metaText(), c.meta);
        EXPECT_EQ(row.trashButton()->toolTip(), c.trash);
        EXPECT_EQ(row.findChild<QWidget *>(QStringLiteral("bugBadge")) != nullptr, c.bug);
        EXPECT_EQ(row.priorityDropdown() != nullptr, c.dropdown);
        if (row.priorityDropdown()) {
            // "No priority" shows whole, not as "No prio…".
            EXPECT_GE(row.priorityDropdown()->width(), row.priorityDropdown()->widestWidth());
            EXPECT_GE(row.priorityDropdown()->width(), row.priorityDropdown()->sizeHint().width());
        }
        EXPECT_EQ(!row.dateText().isEmpty(), c.date);
    }
    DashboardTask dated(*live.model, plain, board::CalendarDay::today());
    EXPECT_TRUE(dated.dateText().startsWith(QStringLiteral("Created ")));
    EXPECT_EQ(dated.priorityDropdown()->rows().size(), 5u);
    EXPECT_EQ(dated.priorityDropdown()->rows().back().label, QStringLiteral("No priority"));
}

TEST(DashboardRow, TheRowsWritesGoThroughTheModelAsTheBoardSendsThem)
{
    WorkItem open = todo(1);
    open.revision = 7;
    WorkItem done = todo(2);
    done.status = WorkStatus::done;
    done.revision = 3;
    FakeWorkspace live(workspace({open, done}));
    DashboardTask row(*live.model, open, board::CalendarDay::today());
    row.priorityDropdown()->setSelection(Priority::high);
    emit row.priorityDropdown()->chosen();
    EXPECT_EQ(row.priorityDropdown()->selection(), Priority::none); // until the next snapshot
    row.actionButton()->click();
    DashboardTask doneRow(*live.model, done, board::CalendarDay::today());
    doneRow.actionButton()->click();
    doneRow.trashButton()->click();
    ASSERT_TRUE(waitUntil([&] { return live.fake->held.size() >= 4; }));

    auto input = [](const json::Value *request) {
        json::Value in = (*request)["input"];
        EXPECT_TRUE(in["requestKey"].get<std::string>().starts_with("mac:"));
        in.erase("requestKey");
        return in;
    };
    const auto updates = requestsNamed(*live.fake, "update_task");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(input(updates[0]), (json::Value{{"id", "t001"}, {"expectedRevision", 7}, {"priority", "High"}}));
    const auto moves = requestsNamed(*live.fake, "move_task");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(input(moves[0]),
              (json::Value{{"id", "t001"}, {"expectedRevision", 7}, {"status", "Done"}, {"boardId", "A"}}));
    EXPECT_EQ(input(moves[1]),
              (json::Value{{"id", "t002"}, {"expectedRevision", 3}, {"status", "To do"}, {"boardId", "A"}}));
    ASSERT_EQ(requestsNamed(*live.fake, "trash_task").size(), 1u);
}

TEST(DashboardRow, UnsavedEditsHoldBackMovesAndTrashButNotThePriority)
{
    WorkItem open = todo(1);
    FakeWorkspace live(workspace({open}));
    live.model->window().setDraftDirty(true);
    DashboardTask row(*live.model, open, board::CalendarDay::today());
    row.actionButton()->click();
    row.trashButton()->click();
    EXPECT_EQ(live.model->window().banner(), std::optional<std::string>("Save or discard your task changes before leaving."));
    row.priorityDropdown()->setSelection(Priority::low);
    emit row.priorityDropdown()->chosen();
    ASSERT_TRUE(waitUntil([&] { return !live.fake->held.empty(); }));
    // Sent before the priority's request, or set off on the loop since.
    ASSERT_TRUE(processEventsPast());
    EXPECT_EQ(live.fake->held.size(), 1u);
    EXPECT_EQ(live.fake->held.front()["name"], "update_task");
}

TEST(DashboardRow, HoverDeepensTheShadow)
{
    FakeWorkspace live(workspace({todo(1)}));
    DashboardTask row(*live.model, todo(1), board::CalendarDay::today());
    const auto shadow = [&] { return std::pair(row.shadow()->color().alpha(), row.shadow()->blurRadius()); };
    const auto rest = shadow();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.hovered());
    EXPECT_GT(shadow().first, rest.first);
    EXPECT_GT(shadow().second, rest.second);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_EQ(shadow(), rest);
}
