#include "ui/board/KanbanView.h"

#include "tests/model/ModelHarness.h"
#include "tests/support/AgentRuns.h"
#include "tests/ui/board/BoardGestures.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Motion.h"
#include "ui/theme/QuillmereStyle.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using quillmere::board::ColumnView;
using quillmere::board::ColumnWell;
using quillmere::board::KanbanView;
using quillmere::theme::QuillmereStyle;
using quillmere::theme::applyReduceMotion;

namespace quillmere {
namespace {

using namespace test;

WorkItem titled(std::string id, WorkStatus status, std::int64_t position, std::string boardId = "A")
{
    WorkItem t = task(id, std::move(boardId), status, position);
    t.title = "Task " + id;
    t.notes = "Notes of " + id;
    return t;
}

// A board page over the real model, fed by a fake service child.
class BoardPage : public ::testing::Test
{
protected:
    void open(Workspace snapshot, WorkspacePage page = WorkspacePage::board("A"), QSize size = {1200, 800})
    {
        h.snapshot = std::move(snapshot);
        for (const char *write : {"move_task", "reorder_tasks", "reorder_all_tasks", "set_preferences"})
            h.handlers[write] = [](const json::Value &) { return data(json::Value::object()); };
        h.start();
        h.runRefresh();
        h.window().setPage(page);
        view = std::make_unique<KanbanView>(h.model());
        view->resize(size);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override { view.reset(); }

    ColumnWell &well(WorkStatus status) { return view->column(status)->well(); }
    QPointF centreOf(WorkStatus status, const std::string &id) { return cardCentre(*view, status, id); }
    void mouse(QEvent::Type type, ColumnWell &from, QPointF at, Qt::MouseButtons held)
    {
        sendMouse(from, type, at, held);
    }
    void dragCard(WorkStatus from, const std::string &id, WorkStatus to, QPointF inTarget)
    {
        test::dragCard(*view, from, id, to, inTarget);
    }

    ModelHarness h;
    std::unique_ptr<KanbanView> view;
};

TEST_F(BoardPage, ShowsTheProjectItsColumnsAndCount)
{
    Workspace ws = workspace({titled("t1", WorkStatus::todo, 0), titled("t2", WorkStatus::working, 0),
                              titled("t3", WorkStatus::todo, 1, "B")},
                             {test::board("A", "Garden"), test::board("B", "Shed")});
    ws.agentConnectionReady = false;
    open(ws);
    EXPECT_EQ(view->titleText(), "Garden");
    EXPECT_TRUE(view->projectOptions()->isVisible());
    EXPECT_EQ(view->countText(), "2 tasks");
    EXPECT_EQ(view->columns().size(), 3u) << "no agent connection and nothing sent: no Sent column";
    EXPECT_FALSE(view->column(WorkStatus::sent)->addButton()->isVisible());

    h.window().setSearch("t2");
    EXPECT_EQ(view->countText(), "1 task");
    h.window().setSearch("");
    h.model().setPriority(Priority::urgent);
    EXPECT_EQ(view->countText(), "0 tasks");
    EXPECT_EQ(view->priorityFilter()->selection(), Priority::urgent);
    view->priorityFilter()->setSelection(std::nullopt);
    EXPECT_EQ(h.model().priority(), std::nullopt) << "All priorities clears the filter";

    h.window().setPage(WorkspacePage::board("gone"));
    EXPECT_EQ(view->titleText(), "All tasks");
    EXPECT_FALSE(view->projectOptions()->isVisible());

    h.snapshot.agentConnectionReady = true;
    ++h.snapshot.revision;
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_TRUE(waitUntil([&] { return view->columns().size() == 4u; }));
    EXPECT_TRUE(view->column(WorkStatus::sent)->addButton()->isVisible());
}

// The service assigns no run to a finished task; its card still names the
// agent that did the work, and "Manual" is left to tasks no agent ran.
TEST_F(BoardPage, ACardNamesTheAgentThatRanItsTaskAfterItIsDone)
{
    Workspace ws = workspace({titled("ran", WorkStatus::done, 0), titled("own", WorkStatus::todo, 0)},
                             {test::board("A", "Garden")});
    ws.agentRuns = {agentRun("r1", "ran", "completed")};
    ws.agentAssignments.clear();
    open(ws);
    const auto *ran = well(WorkStatus::done).cardLayout("ran");
    const auto *own = well(WorkStatus::todo).cardLayout("own");
    ASSERT_TRUE(ran && own);
    EXPECT_EQ(ran->worker, "Claude");
    EXPECT_FALSE(ran->run.has_value()) << "no run rows for a run that is not assigned";
    EXPECT_EQ(own->worker, "Manual");
}

TEST_F(BoardPage, ColumnsKeepTheirMinimumSize)
{
    open(workspace({titled("t1", WorkStatus::todo, 0)}), WorkspacePage::board("A"), {500, 300});
    qreal headings = 0;
    for (ColumnView *column : view->columns())
        headings = std::max(headings, column->headingWidth());
    for (ColumnView *column : view->columns()) {
        // 177 unless the font needs more for a whole heading.
        EXPECT_EQ(column->width(), std::max(177, qCeil(headings)));
        EXPECT_GE(column->width(), column->headingWidth());
        EXPECT_EQ(column->height(), 220);
    }
}

TEST_F(BoardPage, DropsMoveAndReorderThroughTheModel)
{
    open(workspace(
        {titled("a", WorkStatus::todo, 0), titled("x", WorkStatus::working, 0), titled("y", WorkStatus::working, 1)}));

    // Across columns: "a" goes above "x".
    const QRectF x = *well(WorkStatus::working).cardRect("x");
    dragCard(WorkStatus::todo, "a", WorkStatus::working, x.topLeft() + QPointF(20, 5));
    ASSERT_TRUE(waitUntil([&] { return !h.requests("move_task").empty(); }));
    EXPECT_FALSE(view->drag().lifted()) << "the drop ends the drag";
    const json::Value across = h.requests("move_task")[0].at("input");
    EXPECT_EQ(across.at("id"), "a");
    EXPECT_EQ(across.at("status"), "In progress");
    EXPECT_EQ(across.value("beforeId", ""), "x") << across.dump();

    // Within one column: "y" goes above "x".
    dragCard(WorkStatus::working, "y", WorkStatus::working, x.topLeft() + QPointF(20, 5));
    ASSERT_TRUE(waitUntil([&] { return h.requests("move_task").size() >= 2; }));
    const json::Value moved = h.requests("move_task")[1].at("input");
    EXPECT_EQ(moved.at("id"), "y");
    EXPECT_EQ(moved.at("status"), "In progress");
    EXPECT_EQ(moved.value("beforeId", ""), "x") << moved.dump();
}

TEST_F(BoardPage, ADropIntoSentToAgentStagesTheSend)
{
    open(workspace({titled("a", WorkStatus::todo, 0), titled("s", WorkStatus::sent, 0)}), WorkspacePage::all());
    const QRectF s = *well(WorkStatus::sent).cardRect("s");
    dragCard(WorkStatus::todo, "a", WorkStatus::sent, s.bottomLeft() + QPointF(20, 2));
    ASSERT_TRUE(h.window().pendingSend());
    EXPECT_EQ(h.window().pendingSend()->title, "Task a");
    ASSERT_TRUE(h.window().sheet());
    EXPECT_TRUE(h.window().sheet()->is(WorkspaceSheet::Plain::send));
    EXPECT_TRUE(h.requests("reorder_all_tasks").empty()) << "nothing is written before the send sheet";
}

TEST_F(BoardPage, ReleasingOutsideTheBoardOrWithUnsavedEditsWritesNothing)
{
    open(workspace({titled("a", WorkStatus::todo, 0), titled("x", WorkStatus::working, 0)}));
    ColumnWell &source = well(WorkStatus::todo);
    const QPointF start = centreOf(WorkStatus::todo, "a");
    mouse(QEvent::MouseButtonPress, source, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, source, start + QPointF(0, 12), Qt::LeftButton);
    ASSERT_TRUE(view->drag().lifted());
    const QPointF header = source.viewport()->mapFrom(view.get(), QPoint(300, 20));
    mouse(QEvent::MouseMove, source, header, Qt::LeftButton);
    EXPECT_FALSE(view->drag().target());
    mouse(QEvent::MouseButtonRelease, source, header, Qt::NoButton);
    EXPECT_FALSE(view->drag().lifted());

    h.window().setDraftDirty(true);
    dragCard(WorkStatus::todo, "a", WorkStatus::working, {40, 40});
    EXPECT_FALSE(view->drag().lifted());
    QApplication::processEvents();
    EXPECT_TRUE(h.requests("move_task").empty());
    EXPECT_TRUE(h.requests("reorder_tasks").empty());
}

TEST_F(BoardPage, ADragThatWouldChangeNothingShowsNoTarget)
{
    open(workspace({titled("a", WorkStatus::todo, 0), titled("b", WorkStatus::todo, 1)}));
    ColumnWell &source = well(WorkStatus::todo);
    const QPointF start = centreOf(WorkStatus::todo, "a");
    mouse(QEvent::MouseButtonPress, source, start, Qt::LeftButton);
    for (const QPointF &at : {start + QPointF(0, 12), centreOf(WorkStatus::todo, "b")}) {
        mouse(QEvent::MouseMove, source, at, Qt::LeftButton);
        ASSERT_TRUE(view->drag().lifted());
        EXPECT_FALSE(view->drag().target()) << "To do is ordered by date: a drag within it changes nothing";
        EXPECT_EQ(view->column(WorkStatus::todo)->headingText(), "To do");
    }
    mouse(QEvent::MouseButtonRelease, source, centreOf(WorkStatus::todo, "b"), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_TRUE(h.requests("move_task").empty());
    EXPECT_TRUE(h.requests("reorder_tasks").empty());
}

TEST_F(BoardPage, EscapeAndPageChangesEndTheDrag)
{
    open(workspace({titled("a", WorkStatus::todo, 0), titled("x", WorkStatus::working, 0)}));
    ColumnWell &source = well(WorkStatus::todo);
    const QPointF start = centreOf(WorkStatus::todo, "a");
    const QPointF over = across(well(WorkStatus::working), {40, 40}, source);
    mouse(QEvent::MouseButtonPress, source, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, source, over, Qt::LeftButton);
    ASSERT_TRUE(view->drag().lifted());
    EXPECT_EQ(view->drag().target(), WorkStatus::working);
    EXPECT_EQ(view->column(WorkStatus::working)->headingText(), "Drop in In progress");
    // Escape reaches the board through the main window (tested there).
    EXPECT_TRUE(view->cancelDrag());
    EXPECT_FALSE(view->cancelDrag()) << "nothing left to cancel";
    EXPECT_FALSE(view->drag().lifted());
    EXPECT_FALSE(view->drag().target());
    EXPECT_EQ(view->column(WorkStatus::working)->headingText(), "In progress");
    mouse(QEvent::MouseMove, source, over + QPointF(0, 8), Qt::LeftButton);
    EXPECT_TRUE(view->drag().lifted()) << "the same gesture lifts the card again";
    h.window().setPage(WorkspacePage::all());
    EXPECT_FALSE(view->drag().lifted());
    mouse(QEvent::MouseButtonRelease, source, start, Qt::NoButton);
}

TEST_F(BoardPage, ClickSelectsAndTheMenuMovesOrRefuses)
{
    Workspace ws = workspace({titled("a", WorkStatus::done, 0), titled("b", WorkStatus::todo, 0)});
    ws.agentConnectionReady = false;
    open(ws);
    ColumnWell &done = well(WorkStatus::done);
    const QPointF at = centreOf(WorkStatus::done, "a");
    mouse(QEvent::MouseButtonPress, done, at, Qt::LeftButton);
    mouse(QEvent::MouseMove, done, at + QPointF(3, 2), Qt::LeftButton); // under the drag distance
    mouse(QEvent::MouseButtonRelease, done, at + QPointF(3, 2), Qt::NoButton);
    EXPECT_EQ(h.window().selection(), "a");
    EXPECT_FALSE(view->drag().lifted());

    QMenu menu;
    done.fillMenu(menu, done.tasks().front());
    QStringList top, moves;
    for (QAction *action : menu.actions())
        top << action->text();
    EXPECT_EQ(top, (QStringList{"Open task", "Move to", "", "Move to Trash"}));
    for (QAction *action : menu.actions()[1]->menu()->actions())
        moves << action->text();
    EXPECT_EQ(moves, (QStringList{"To do", "In progress"})) << "no Sent to agent without a ready connection";

    h.window().setDraftDirty(true);
    menu.actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(h.window().banner(), "Save or discard your task changes before leaving.");
    h.window().setDraftDirty(false);
    menu.actions()[1]->menu()->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !h.requests("move_task").empty(); }));
    EXPECT_EQ(h.requests("move_task").size(), 1u);
    EXPECT_EQ(h.requests("move_task")[0].at("input").at("status"), "In progress");
}

TEST_F(BoardPage, CardsAreButtonsForAssistiveTechnology)
{
    WorkItem keyed = titled("a", WorkStatus::working, 0);
    keyed.taskKey = "QM-7";
    keyed.priority = Priority::high;
    keyed.createdAt = "not a time";
    Workspace ws = workspace({keyed});
    ws.agentRuns = {agentRun("r1", "", "needs-input")};
    ws.agentAssignments = {{"a", "r1"}};
    open(ws);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(well(WorkStatus::working).viewport());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text(QAccessible::Name), "Task column In progress");
    QAccessibleInterface *card = list->child(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->role(), QAccessible::Button);
    EXPECT_EQ(card->text(QAccessible::Name), "QM-7, Task a");
    EXPECT_EQ(card->text(QAccessible::Description), "In progress, High, Needs you");
    EXPECT_EQ(list->indexOfChild(card), 0);
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.window().selection(), "a");
    EXPECT_EQ(view->column(WorkStatus::done)->doneSortButton()->objectName(), "doneColumnSort");
    EXPECT_EQ(view->column(WorkStatus::done)->doneSortButton()->accessibleName(), "Sort completed tasks");
    EXPECT_EQ(view->column(WorkStatus::working)->addButton()->accessibleName(), "Add task in In progress");
}

// The board chooses by the fields the change log names: a field no column
// reads redraws its card alone; one a column reads, or a task the log names
// whole, reads the columns it stood in and stands in again; a change beyond
// the tasks reads every column.
TEST(BoardChanges, ACardIsRedrawnAloneOrItsColumnReadAgainByTheFieldsNamed)
{
    using F = TaskField;
    const struct
    {
        const char *what;
        void (*write)(WorkItem &);
        std::optional<std::vector<TaskField>> named;
        bool renameProject;
        bool todoReadAgain;
        bool leads; // urgent tasks lead To do
    } cases[] = {
        {"a title", [](WorkItem &t) { t.title = "Renamed"; }, std::vector{F::title, F::revision}, false, false, false},
        {"a priority", [](WorkItem &t) { t.priority = Priority::urgent; }, std::vector{F::priority}, false, true, true},
        {"a priority the log names whole", [](WorkItem &t) { t.priority = Priority::urgent; }, std::nullopt, false,
         true, true},
        {"a title beside a renamed project", [](WorkItem &t) { t.title = "Renamed"; }, std::vector{F::title}, true,
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Workspace held = workspace({titled("t1", WorkStatus::todo, 0), titled("t2", WorkStatus::todo, 1),
                                    titled("t3", WorkStatus::todo, 2), titled("w1", WorkStatus::working, 0)},
                                   {test::board("A", "Garden"), test::board("B")}, {"t1", "t2", "t3", "w1"});
        held.changes = ChangeMark{.log = "L", .revision = 1};
        ModelHarness h;
        h.snapshot = held;
        WorkspaceChanges sent;
        sent.changes = ChangeMark{.log = "L", .revision = 2};
        sent.workspace = held;
        sent.workspace->tasks.clear();
        sent.workspace->allTasksOrder.clear();
        sent.workspace->changes.reset();
        if (c.renameProject)
            sent.workspace->boards[0].name = "Orchard";
        WorkItem changed = held.tasks[2];
        c.write(changed);
        sent.tasks = {changed};
        sent.taskChanges = {TaskChange{.id = "t3", .fields = c.named}};
        h.handlers["changes_since"] = [&sent](const json::Value &) { return data(encode(sent)); };
        h.start();
        h.runRefresh();
        h.window().setPage(WorkspacePage::board("A"));
        KanbanView view(h.model());
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();
        const auto shownIds = [&](WorkStatus status) {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.column(status)->well().viewport());
            // The cards come first among the list's children.
            const int cards = static_cast<int>(view.column(status)->well().tasks().size());
            std::vector<QAccessible::Id> out;
            for (int i = 0; list && i < cards; ++i)
                if (QAccessibleInterface *child = list->child(i))
                    out.push_back(QAccessible::uniqueId(child));
            return out;
        };
        const auto todoBefore = shownIds(WorkStatus::todo);
        const auto workingBefore = shownIds(WorkStatus::working);
        ASSERT_EQ(todoBefore.size(), 3u);

        h.event({{"event", "changed"}});
        ASSERT_TRUE(waitUntil([&] { return h.clock().waiting > 0; }));
        h.clock().fire();
        h.settle();
        ASSERT_EQ(h.requests("changes_since").size(), 1u);
        const std::vector<WorkItem> &todo = view.column(WorkStatus::todo)->well().tasks();
        ASSERT_EQ(todo.size(), 3u);
        EXPECT_EQ(todo.front().id == "t3", c.leads);
        EXPECT_EQ(std::ranges::find(todo, std::string("t3"), &WorkItem::id)->title, changed.title);
        EXPECT_EQ(shownIds(WorkStatus::todo) != todoBefore, c.todoReadAgain);
        EXPECT_EQ(shownIds(WorkStatus::working) != workingBefore, c.renameProject)
            << "a column no task of the change stands in is read again only for a change beyond the tasks";
        EXPECT_EQ(view.titleText(), c.renameProject ? "Orchard" : "Garden");
    }
}

TEST_F(BoardPage, ANewDoneOrderResetsOnlyTheDoneColumn)
{
    std::vector<WorkItem> tasks;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(titled("d" + std::to_string(i), WorkStatus::done, i));
        tasks.push_back(titled("w" + std::to_string(i), WorkStatus::working, i));
    }
    open(workspace(tasks), WorkspacePage::board("A"), {1200, 420});
    for (WorkStatus status : {WorkStatus::done, WorkStatus::working}) {
        QScrollBar *bar = well(status).verticalScrollBar();
        bar->setValue(bar->maximum());
        ASSERT_GT(well(status).page().limit(), 6);
    }
    h.model().setDoneOrder(pairwell::DoneOrder::manual);
    EXPECT_EQ(well(WorkStatus::done).page().limit(), 6);
    EXPECT_EQ(well(WorkStatus::done).scrollId(), well(WorkStatus::done).tasks().front().id);
    EXPECT_GT(well(WorkStatus::working).page().limit(), 6);
    EXPECT_EQ(view->column(WorkStatus::done)->doneSortButton()->toolTip(), "Manual order");
}

TEST_F(BoardPage, LongColumnsRevealInBatches)
{
    std::vector<WorkItem> tasks;
    for (int i = 0; i < 20; ++i)
        tasks.push_back(titled("t" + std::to_string(i), WorkStatus::todo, i));
    open(workspace(tasks), WorkspacePage::board("A"), {1200, 420});
    ColumnWell &todo = well(WorkStatus::todo);
    EXPECT_EQ(todo.revealedCount(), 6);
    std::vector<int> seen;
    for (int step = 0; step < 10 && todo.revealedCount() < 20; ++step) {
        todo.verticalScrollBar()->setValue(todo.verticalScrollBar()->maximum());
        seen.push_back(todo.revealedCount());
    }
    EXPECT_EQ(seen, (std::vector{12, 18, 20}));

    h.window().setSearch("t1");
    EXPECT_EQ(todo.page().limit(), 6) << "a new search starts at the first batch";
    EXPECT_EQ(todo.verticalScrollBar()->value(), 0);
}

TEST_F(BoardPage, AutoScrollsCardByCardAtTheBottomEdge)
{
    std::vector<WorkItem> tasks;
    for (int i = 0; i < 15; ++i)
        tasks.push_back(titled("t" + std::to_string(i), WorkStatus::todo, i));
    tasks.push_back(titled("w", WorkStatus::working, 0));
    open(workspace(tasks), WorkspacePage::board("A"), {1200, 420});
    ColumnWell &todo = well(WorkStatus::todo);
    ColumnWell &source = well(WorkStatus::working);
    const QPointF start = centreOf(WorkStatus::working, "w");
    mouse(QEvent::MouseButtonPress, source, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, source, start + QPointF(0, 10), Qt::LeftButton);
    const QPoint nearBottom(60, todo.viewport()->height() - 10);
    mouse(QEvent::MouseMove, source, across(todo, nearBottom, source), Qt::LeftButton);
    ASSERT_EQ(view->drag().edgeDirection(WorkStatus::todo), 1);
    // One card per step, in the column's order, each already built when the well scrolls to it.
    std::vector<std::string> order;
    for (const WorkItem &t : todo.tasks())
        order.push_back(t.id);
    std::vector<std::string> steps;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (todo.scrollId() && (steps.empty() || steps.back() != *todo.scrollId())) {
                steps.push_back(*todo.scrollId());
                EXPECT_GT(todo.page().limit(), static_cast<std::int64_t>(steps.size() - 1));
            }
            return steps.size() == 8;
        },
        10000));
    EXPECT_EQ(steps, std::vector<std::string>(order.begin() + 1, order.begin() + 9));
    mouse(QEvent::MouseMove, source, across(todo, QPointF(60, 100), source), Qt::LeftButton);
    const auto stoppedAt = todo.scrollId();
    // A scroll still running would have stepped by the time three of its
    // intervals have passed.
    ASSERT_TRUE(processEventsPast(3 * static_cast<int>(quillmere::board::BoardDrag::kAutoScrollInterval.count())));
    EXPECT_EQ(todo.scrollId(), stoppedAt) << "leaving the edge band stops the scroll";
    mouse(QEvent::MouseButtonRelease, source, start, Qt::NoButton);
}

TEST_F(BoardPage, RendersAThousandsTaskBoard)
{
    std::vector<WorkItem> tasks;
    const WorkStatus statuses[] = {WorkStatus::todo, WorkStatus::sent, WorkStatus::working, WorkStatus::done};
    for (int i = 0; i < 2000; ++i) {
        WorkItem t = titled("t" + std::to_string(i), statuses[i % 4], i);
        t.taskKey = "QM-" + std::to_string(i + 1);
        t.priority = kAllPriorities[static_cast<std::size_t>(i % 5)];
        if (i % 7 == 0)
            t.issueType = pairwell::IssueType::bug;
        if (i % 3 == 0)
            t.dueDate = "2026-12-31";
        t.commentCount = i % 4;
        tasks.push_back(std::move(t));
    }
    Workspace ws = workspace(tasks, {test::board("A", "Quillmere desktop")});
    const AgentRun working = agentRun("r1", "t2", "working");
    AgentRun waiting = agentRun("r2", "t1", "waiting-input", Agent::codex);
    waiting.changes = TaskChangesSummary{.files = 3, .added = 42, .deleted = 7};
    ws.agentRuns = {working, waiting};
    ws.agentAssignments = {{"t2", "r1"}, {"t1", "r2"}};
    QApplication::setStyle(new QuillmereStyle);
    open(ws, WorkspacePage::board("A"), {1280, 820});
    EXPECT_EQ(view->countText(), "2000 tasks");
    for (ColumnView *column : view->columns())
        EXPECT_LE(column->well().revealedCount(), 12) << "only the batches on show are built";
    EXPECT_TRUE(well(WorkStatus::working).animating()) << "a working run's status moves";
    EXPECT_FALSE(well(WorkStatus::todo).animating());
    applyReduceMotion(view.get(), true);
    EXPECT_FALSE(well(WorkStatus::working).animating());
    const QImage shot = view->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // QUILLMERE_SCREENSHOTS=docs/screenshots keeps the picture (docs/screenshots/board.png).
    const QString out = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (!out.isEmpty() && QDir().mkpath(out)) {
        EXPECT_TRUE(shot.save(out + QStringLiteral("/board.png")));
    }
}

} // namespace
} // namespace quillmere
