#include "model/BoardColumns.h"

#include "tests/model/Fixtures.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using test::ids;
using test::task;
using Strings = std::vector<std::string>;

EffectiveViewOptions opts(BoardSort sort = BoardSort::manual, pairwell::DoneOrder done = pairwell::DoneOrder::recent,
                          std::optional<Priority> priority = std::nullopt)
{
    return {.priority = priority, .sort = sort, .doneOrder = done};
}

TEST(BoardColumns, KeepsLiveTasksOfThePageProject)
{
    WorkItem trashed = task("t-trashed");
    trashed.deleted = true;
    WorkItem archived = task("t-archived");
    archived.archivedAt = "2025-03-02T00:00:00Z";
    const Workspace w =
        test::workspace({task("a1", "A"), task("b1", "B"), trashed, archived, task("a-done", "A", WorkStatus::done)});

    const auto column = [&](WorkspacePage page) {
        return ids(BoardColumns(&w, page, opts(), "").column(WorkStatus::todo, true));
    };
    EXPECT_EQ(column(WorkspacePage::board("A")), Strings{"a1"});
    EXPECT_EQ(column(WorkspacePage::all()), (Strings{"a1", "b1"}));
    // A project page whose board is gone shows every project.
    EXPECT_EQ(column(WorkspacePage::board("gone")), (Strings{"a1", "b1"}));
    EXPECT_TRUE(BoardColumns(nullptr, WorkspacePage::all(), opts(), "").column(WorkStatus::todo, true).empty());
}

TEST(BoardColumns, OrdersEachColumnByThePageOptions)
{
    WorkItem doneOld = task("d1", "A", WorkStatus::done, 2, Priority::none, "2025-01-01T00:00:00Z");
    doneOld.recordedCompletionAt = "2025-02-01T00:00:00Z";
    WorkItem doneNew = task("d2", "A", WorkStatus::done, 1, Priority::none, "2025-01-02T00:00:00Z");
    doneNew.recordedCompletionAt = "2025-02-05T00:00:00Z";
    const WorkItem doneOpen = task("d3", "A", WorkStatus::done, 0, Priority::none, "2025-03-01T00:00:00Z");
    const Workspace w = test::workspace({
        task("w-low", "A", WorkStatus::working, 1, Priority::low, "2025-03-01T00:00:00Z"),
        task("w-urgent", "A", WorkStatus::working, 3, Priority::urgent, "2025-03-03T00:00:00Z"),
        task("w-none", "A", WorkStatus::working, 0, Priority::none, "2025-03-02T00:00:00Z"),
        task("w-low2", "A", WorkStatus::working, 1, Priority::low, "2025-03-02T00:00:00Z"),
        task("t-old", "A", WorkStatus::todo, 0, Priority::low, "2025-03-01T00:00:00Z"),
        task("t-new", "A", WorkStatus::todo, 1, Priority::high, "2025-03-05T00:00:00Z"),
        task("t-urgent", "A", WorkStatus::todo, 2, Priority::urgent, "2025-01-01T00:00:00Z"),
        task("t-nodate", "A", WorkStatus::todo, 3, Priority::none, "yesterday"),
        task("t-twin-b", "A", WorkStatus::todo, 4, Priority::none, "2025-03-04T00:00:00Z"),
        task("t-twin-a", "A", WorkStatus::todo, 5, Priority::none, "2025-03-04T00:00:00Z"),
        doneOld,
        doneNew,
        doneOpen,
    });
    const struct
    {
        const char *why;
        WorkStatus status;
        EffectiveViewOptions options;
        std::optional<BoardSort> sorting;
        Strings expected;
    } cases[] = {
        {"manual: position, then id", WorkStatus::working, opts(), {}, {"w-none", "w-low", "w-low2", "w-urgent"}},
        {"highest priority first, manual among equals",
         WorkStatus::working,
         opts(BoardSort::high),
         {},
         {"w-urgent", "w-low", "w-low2", "w-none"}},
        {"lowest priority first, none last",
         WorkStatus::working,
         opts(BoardSort::low),
         {},
         {"w-low", "w-low2", "w-urgent", "w-none"}},
        {"newest first", WorkStatus::working, opts(BoardSort::newest), {}, {"w-urgent", "w-none", "w-low2", "w-low"}},
        {"to do: urgent, then newest; equal dates by smaller id; no date last",
         WorkStatus::todo,
         opts(),
         {},
         {"t-urgent", "t-new", "t-twin-a", "t-twin-b", "t-old", "t-nodate"}},
        {"to do ignores a priority sort",
         WorkStatus::todo,
         opts(BoardSort::high),
         {},
         {"t-urgent", "t-new", "t-twin-a", "t-twin-b", "t-old", "t-nodate"}},
        {"to do newest: greater id first on ties, urgent not lifted",
         WorkStatus::todo,
         opts(BoardSort::newest),
         {},
         {"t-new", "t-twin-b", "t-twin-a", "t-old", "t-urgent", "t-nodate"}},
        {"explicit manual sorting gives positions",
         WorkStatus::todo,
         opts(),
         BoardSort::manual,
         {"t-old", "t-new", "t-urgent", "t-nodate", "t-twin-b", "t-twin-a"}},
        {"done recent ignores the page sort", WorkStatus::done, opts(BoardSort::newest), {}, {"d2", "d1", "d3"}},
        {"done oldest", WorkStatus::done, opts(BoardSort::manual, pairwell::DoneOrder::oldest), {}, {"d1", "d2", "d3"}},
        {"done manual follows positions",
         WorkStatus::done,
         opts(BoardSort::high, pairwell::DoneOrder::manual),
         {},
         {"d3", "d2", "d1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const BoardColumns columns(&w, WorkspacePage::board("A"), c.options, "");
        EXPECT_EQ(ids(columns.column(c.status, true, c.sorting)), c.expected);
    }
}

TEST(BoardColumns, InterleavesProjectsOnTheAllTasksPage)
{
    const Workspace w = test::workspace(
        {
            task("A1", "A", WorkStatus::working, 2), task("A2", "A", WorkStatus::working, 1),
            task("B1", "B", WorkStatus::working, 1), task("B2", "B", WorkStatus::working, 2),
            task("B3", "B", WorkStatus::working, 3),
            task("C1", "C", WorkStatus::working, 0), // its project is not in the snapshot
        },
        {test::board("A"), test::board("B")}, {"B1", "nope", "A1", "B1", "B2"});
    const BoardColumns all(&w, WorkspacePage::all(), opts(), "");
    EXPECT_EQ(ids(all.column(WorkStatus::working, true)), (Strings{"B1", "A2", "B2", "A1", "B3"}));
    // Sorted orders do not interleave.
    const BoardColumns newest(&w, WorkspacePage::all(), opts(BoardSort::newest), "");
    EXPECT_EQ(newest.column(WorkStatus::working, true).size(), 6u);
}

TEST(BoardColumns, FiltersBySearchAndPriority)
{
    WorkItem keyed = task("id-1", "A", WorkStatus::todo, 0, Priority::high);
    keyed.taskKey = "QUI-042";
    WorkItem bug = task("id-2", "A", WorkStatus::todo, 1, Priority::none);
    bug.issueType = pairwell::IssueType::bug;
    bug.title = "Crash";
    WorkItem issue = task("id-3", "A", WorkStatus::todo, 2, Priority::none);
    issue.issueType = pairwell::IssueType::issue;
    issue.notes = "Straße und Éclair";
    const Workspace w = test::workspace({keyed, bug, issue});

    const struct
    {
        const char *search;
        std::optional<Priority> priority;
        bool filterPriority;
        Strings expected;
    } cases[] = {
        {"  \n ", {}, true, {"id-1", "id-2", "id-3"}},
        {"bug", {}, true, {"id-2"}},
        {"iss", {}, true, {"id-1", "id-3"}},
        {"qui-042", {}, true, {"id-1"}},
        {"id-1", {}, true, {}}, // a task with a key is not found by its id
        {"id-2", {}, true, {"id-2"}},
        {"CRASH", {}, true, {"id-2"}},
        {"éclair", {}, true, {"id-3"}},
        {"", Priority::none, true, {"id-2", "id-3"}},
        {"", Priority::none, false, {"id-1", "id-2", "id-3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        const BoardColumns columns(&w, WorkspacePage::board("A"), opts(BoardSort::manual, {}, c.priority), c.search);
        Strings got;
        for (const WorkItem &t : w.tasks) {
            if (columns.matches(t, c.filterPriority))
                got.push_back(t.id);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A change may move a card only when it wrote something a column's order,
// the page or the filter reads: otherwise the board redraws that card alone.
TEST(BoardColumns, AChangeMayMoveACardOnlyByWhatAColumnReads)
{
    WorkItem before = task("k", "A", WorkStatus::working, 3, Priority::low, "2025-03-01T00:00:00Z");
    before.title = "Prune the roses";
    const Workspace w = test::workspace({before});
    const BoardColumns plain(&w, WorkspacePage::board("A"), opts(), "");
    const BoardColumns searched(&w, WorkspacePage::board("A"), opts(), "roses");
    const BoardColumns all(&w, WorkspacePage::all(), opts(), "");
    using F = TaskField;
    const struct
    {
        const char *change;
        std::optional<std::vector<TaskField>> fields;
        const BoardColumns *columns;
        bool moves;
    } cases[] = {
        {"title", std::vector{F::title}, &plain, false},
        {"title while searching", std::vector{F::title}, &searched, true},
        {"notes, counts, dates", std::vector{F::notes, F::commentCount, F::updatedAt, F::revision}, &plain, false},
        {"key, kind and notes while searching", std::vector{F::taskKey, F::issueType, F::notes}, &searched, true},
        {"status", std::vector{F::status}, &plain, true},
        {"position", std::vector{F::position}, &plain, true},
        {"priority", std::vector{F::priority}, &plain, true},
        {"created", std::vector{F::createdAt}, &plain, true},
        {"completed", std::vector{F::recordedCompletionAt}, &plain, true},
        {"project", std::vector{F::boardId}, &plain, true},
        {"archived", std::vector{F::archivedAt}, &plain, true},
        {"trashed", std::vector{F::deleted, F::deletedAt}, &plain, true},
        {"order of all tasks, on a project's page", std::vector{F::allTasksOrder}, &plain, false},
        {"order of all tasks, on the page of all tasks", std::vector{F::allTasksOrder}, &all, true},
        {"the whole task", std::nullopt, &plain, true},
        {"nothing of its own", std::vector<TaskField>{}, &plain, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.columns->mayMove(TaskChange{.id = "k", .fields = c.fields}), c.moves) << c.change;
    EXPECT_EQ(searched.columnOf(before), WorkStatus::working);
    WorkItem elsewhere = before;
    elsewhere.boardId = "B";
    EXPECT_EQ(searched.columnOf(elsewhere), std::nullopt);
}

TEST(BoardColumns, RecentTasksSpanEveryStatusNewestFirst)
{
    WorkItem archived = task("archived", "A", WorkStatus::todo, 0, Priority::none, "2025-05-01T00:00:00Z");
    archived.archivedAt = "2025-05-02T00:00:00Z";
    const Workspace w = test::workspace({
        task("old", "A", WorkStatus::done, 0, Priority::high, "2025-01-01T00:00:00Z"),
        task("new", "B", WorkStatus::working, 0, Priority::low, "2025-04-01T00:00:00Z"),
        archived,
    });
    const BoardColumns columns(&w, WorkspacePage::recent(), opts(BoardSort::manual, {}, Priority::high), "");
    EXPECT_EQ(ids(columns.recentTasks()), (Strings{"new", "old"}));
}

} // namespace
} // namespace quillmere
