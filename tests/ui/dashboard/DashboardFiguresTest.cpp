// The dashboard's figures and lists over one fixture snapshot, with today
// fixed as a day key.
#include "ui/dashboard/logic/DashboardFigures.h"

#include "ui/board/logic/CalendarDay.h"

#include <gtest/gtest.h>

namespace quillmere::dashboard {
namespace {

using pairwell::OpenTaskSort;

constexpr std::string_view kToday = "2026-03-10";

WorkItem item(std::string id, WorkStatus status, Priority priority, std::optional<std::string> due = std::nullopt,
              std::string createdAt = "2026-03-01T08:00:00.000Z", std::string board = "web")
{
    WorkItem t;
    t.id = std::move(id);
    t.boardId = std::move(board);
    t.title = t.id;
    t.status = status;
    t.priority = priority;
    t.dueDate = std::move(due);
    t.createdAt = std::move(createdAt);
    return t;
}

Workspace fixture()
{
    Workspace ws;
    for (const char *id : {"web", "ops"}) {
        Board board;
        board.id = id;
        board.name = id;
        ws.boards.push_back(board);
    }
    auto add = [&](WorkItem t) { ws.tasks.push_back(std::move(t)); };
    add(item("a", WorkStatus::todo, Priority::urgent, "2026-03-09", "2026-03-02T08:00:00.000Z"));
    add(item("b", WorkStatus::todo, Priority::low, "2026-03-10", "2026-03-03T08:00:00.000Z"));
    add(item("c", WorkStatus::sent, Priority::urgent, "2026-03-01", "2026-03-04T08:00:00.000Z"));
    add(item("d", WorkStatus::working, Priority::high, std::nullopt, "not a date"));
    add(item("e", WorkStatus::todo, Priority::high, std::nullopt, "2026-03-05T08:00:00.000Z", "ops"));
    add(item("f", WorkStatus::todo, Priority::none, "2026-03-12", "2026-03-05T08:00:00.000Z"));
    auto done = [&](std::string id, std::optional<std::string> completed, std::string created) {
        WorkItem t = item(std::move(id), WorkStatus::done, Priority::urgent, "2026-03-01", std::move(created));
        t.recordedCompletionAt = std::move(completed);
        add(std::move(t));
    };
    done("g", "2026-03-08T10:00:00.000Z", "2026-02-01T08:00:00.000Z");
    done("h", std::nullopt, "2026-02-03T08:00:00.000Z");
    done("i", "2026-03-09T10:00:00.000Z", "2026-02-02T08:00:00.000Z");
    // Nowhere: archived, deleted (done or not).
    WorkItem archived = item("x", WorkStatus::done, Priority::urgent, "2026-03-01");
    archived.archivedAt = "2026-03-09T00:00:00.000Z";
    add(archived);
    WorkItem deleted = item("y", WorkStatus::todo, Priority::urgent, "2026-03-01");
    deleted.deleted = true;
    add(deleted);
    return ws;
}

std::vector<std::string> ids(const std::vector<const WorkItem *> &tasks)
{
    std::vector<std::string> out;
    for (const WorkItem *t : tasks)
        out.push_back(t->id);
    return out;
}

TEST(DashboardFigures, CountsListsAndOrdersOfOneSnapshot)
{
    const Workspace ws = fixture();
    const auto all = active(&ws, "");
    EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(ids(active(&ws, "ops")), std::vector<std::string>{"e"});
    EXPECT_EQ(projects(&ws, "ops").size(), 1u);
    EXPECT_TRUE(projects(&ws, "gone").empty());
    EXPECT_TRUE(active(&ws, "gone").empty());

    const Figures f = figures(all, kToday);
    EXPECT_EQ(f.count(Attention::urgent), 1);  // a; c is sent, not a to-do
    EXPECT_EQ(f.count(Attention::all), 4);     // a, b, e, f
    EXPECT_EQ(f.count(Attention::overdue), 2); // a, c (sent); done g/h/i are not open
    EXPECT_EQ(f.count(Attention::today), 1);   // b
    EXPECT_EQ(f.count(Attention::done), 3);
    EXPECT_EQ(f.open, 6);
    EXPECT_EQ(f.active, 9);
    EXPECT_EQ(f.progress, (ProgressCounts{1, 3, 1, 1, 3}));
    EXPECT_EQ(f.completion, 33);
    EXPECT_TRUE(isAlert(Attention::overdue, 2));
    EXPECT_FALSE(isAlert(Attention::all, 4));
    EXPECT_FALSE(isAlert(Attention::urgent, 0));

    const struct
    {
        PageChoice choice;
        std::vector<std::string> expected;
    } lists[] = {
        // Newest creation first; the unparsable "not a date" sorts as the distant past.
        {{.scope = "", .filter = Attention::all, .priority = std::nullopt, .sort = OpenTaskSort::newest},
         {"f", "e", "b", "a"}},
        {{.scope = "", .filter = Attention::all, .priority = std::nullopt, .sort = OpenTaskSort::priority},
         {"a", "e", "b", "f"}},
        // Dated first by due text, then the undated newest first.
        {{.scope = "", .filter = Attention::all, .priority = std::nullopt, .sort = OpenTaskSort::dueDate},
         {"a", "b", "f", "e"}},
        {{.scope = "", .filter = Attention::all, .priority = Priority::none, .sort = OpenTaskSort::newest}, {"f"}},
        {{.scope = "", .filter = Attention::overdue, .priority = std::nullopt, .sort = OpenTaskSort::newest},
         {"c", "a"}},
        // Completed latest first, then the one without a completion; priority and sort ignored.
        {{.scope = "", .filter = Attention::done, .priority = Priority::low, .sort = OpenTaskSort::dueDate},
         {"i", "g", "h"}},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(std::string(title(l.choice.filter)) + " / " + std::string(json::textOf(l.choice.sort)));
        EXPECT_EQ(ids(attention(all, l.choice, kToday)), l.expected);
    }
}

TEST(DashboardFigures, UnparsableCreationTimesComeLastUnderEverySort)
{
    Workspace ws;
    ws.tasks = {item("p", WorkStatus::todo, Priority::high, "2026-03-11", "garbage"),
                item("q", WorkStatus::todo, Priority::high, "2026-03-11", "2026-03-01T00:00:00Z"),
                item("r", WorkStatus::todo, Priority::high, std::nullopt, "2026-03-01T00:00:00Z"),
                item("s", WorkStatus::todo, Priority::high, std::nullopt, "")};
    const auto all = active(&ws, "");
    const std::pair<OpenTaskSort, std::vector<std::string>> cases[] = {
        {OpenTaskSort::newest, {"r", "q", "s", "p"}},
        {OpenTaskSort::priority, {"r", "q", "s", "p"}},
        {OpenTaskSort::dueDate, {"q", "p", "r", "s"}},
    };
    for (const auto &[sort, expected] : cases) {
        SCOPED_TRACE(std::string(json::textOf(sort)));
        EXPECT_EQ(ids(attention(all, {.scope = "", .filter = Attention::all, .priority = std::nullopt, .sort = sort},
                                kToday)),
                  expected);
    }
}

TEST(DashboardFigures, CompletionRoundsHalvesAwayFromZero)
{
    const std::tuple<int, int, int> cases[] = {{1, 8, 13}, {1, 3, 33}, {2, 3, 67}, {0, 0, 0}, {3, 3, 100}};
    for (const auto &[done, total, percent] : cases)
        EXPECT_EQ(completionPercent(done, total), percent) << done << " of " << total;
    EXPECT_EQ(figures({}, kToday).completion, 0);
    EXPECT_TRUE(active(nullptr, "").empty());
    EXPECT_TRUE(projects(nullptr, "").empty());
}

TEST(DashboardFigures, FlowBarSegmentWidths)
{
    // Compact, 86 wide, four buckets: 86 - 2 x 4 - 1 x 3 = 75 to share.
    const auto compact = flowSegments(ProgressCounts{1, 33, 0, 33, 33}, 86, true);
    ASSERT_EQ(compact.size(), 4u);
    EXPECT_EQ(compact[0], (FlowSegment{.bucket = ProgressBucket::urgent, .x = 0, .width = 2 + 75.0 / 100}));
    EXPECT_EQ(compact[1].bucket, ProgressBucket::todo);
    EXPECT_DOUBLE_EQ(compact[1].x, 2 + 0.75 + 1);
    EXPECT_DOUBLE_EQ(compact.back().x + compact.back().width, 86) << "segments and gaps fill the bar";
    // Narrower than the minimums and gaps: every segment keeps its minimum and overflows.
    const auto narrow = flowSegments(ProgressCounts{5, 5, 5, 5, 5}, 10, false);
    ASSERT_EQ(narrow.size(), 5u);
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        EXPECT_DOUBLE_EQ(narrow[i].width, 3);
        EXPECT_DOUBLE_EQ(narrow[i].x, 5.0 * double(i));
    }
    // Only sent tasks: one segment filling the bar.
    EXPECT_EQ(flowSegments(ProgressCounts{0, 0, 4, 0, 0}, 120, false),
              (std::vector<FlowSegment>{{.bucket = ProgressBucket::sent, .x = 0, .width = 120}}));
    EXPECT_TRUE(flowSegments(ProgressCounts{}, 120, false).empty());
    EXPECT_EQ(projectTableHeight(0), 37);
    EXPECT_EQ(projectTableHeight(3), 163);
}

TEST(DashboardFigures, TaskRowLabelsDueDatesAndButtons)
{
    const QString today = QStringLiteral("2026-03-10");
    const struct
    {
        const char *due;
        const char *prefix;
        bool danger;
    } dues[] = {
        {"2026-03-10", "Due today", true},
        {"2026-03-11", "Due ", false},
        {"2026-03-09", "Overdue · ", true},
        {"soon", "Due ", false}, // not a day key: compared as text, shown unchanged
    };
    for (const auto &d : dues) {
        SCOPED_TRACE(d.due);
        const QString due = QString::fromUtf8(d.due);
        const DueLabel label = dueLabel(due, today);
        EXPECT_EQ(label.danger, d.danger);
        const QString expected = due == today ? QStringLiteral("Due today")
                                              : QString::fromUtf8(d.prefix) + board::CalendarDay::label(due, today);
        EXPECT_EQ(label.text, expected);
    }
    EXPECT_TRUE(dueLabel(QStringLiteral("soon"), today).text.endsWith(QStringLiteral("soon")));

    WorkItem t = item("id-1", WorkStatus::todo, Priority::none);
    t.title = "Fix login";
    EXPECT_EQ(rowLabel(t), "Fix login");
    t.taskKey = "WEB-012";
    EXPECT_EQ(rowLabel(t), "WEB-012 · Fix login");
    const struct
    {
        WorkStatus status;
        bool assigned;
        RowAction action;
    } buttons[] = {
        {WorkStatus::done, true, RowAction::reopen},
        {WorkStatus::done, false, RowAction::reopen},
        {WorkStatus::working, true, RowAction::review},
        {WorkStatus::todo, false, RowAction::complete},
    };
    for (const auto &b : buttons) {
        t.status = b.status;
        EXPECT_EQ(rowAction(t, b.assigned), b.action) << title(b.action).toStdString();
    }
}

} // namespace
} // namespace quillmere::dashboard
