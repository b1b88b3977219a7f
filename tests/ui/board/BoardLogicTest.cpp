#include "tests/support/AgentRuns.h"
#include "ui/board/logic/AgentIndicator.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/board/logic/CardText.h"
#include "ui/board/logic/RunChips.h"
#include "ui/board/logic/TaskPageBoundary.h"

#include <QLocale>

#include <gtest/gtest.h>

using quillmere::board::BexilState;
namespace BoardLayout = quillmere::board::BoardLayout;
namespace CalendarDay = quillmere::board::CalendarDay;
namespace CardText = quillmere::board::CardText;
namespace ColumnRules = quillmere::board::ColumnRules;
using quillmere::board::bexilState;
using quillmere::board::RunChips;
using quillmere::board::runChips;
using quillmere::board::RunStatusLine;
using quillmere::board::runStatusLine;
using quillmere::board::TaskPageBoundary;
using quillmere::board::TaskPageWindow;

namespace quillmere {
namespace {

TEST(TaskPageWindow, GrowsInBatchesOfSix)
{
    TaskPageWindow page;
    EXPECT_EQ(page.limit(), 6);
    page.revealNext(4);
    EXPECT_EQ(page.limit(), 6);
    page.revealNext(14);
    EXPECT_EQ(page.limit(), 12);
    page.revealNext(14);
    page.revealNext(14);
    EXPECT_EQ(page.limit(), 14);

    const struct
    {
        std::int64_t from, index, total, limit;
    } through[] = {{6, 6, 20, 12}, {6, 17, 15, 6}, {6, 13, 15, 15}, {12, 3, 20, 12}, {6, 12, 20, 18}};
    for (const auto &c : through) {
        TaskPageWindow window;
        while (window.limit() < c.from)
            window.revealNext(c.from);
        window.revealThrough(c.index, c.total);
        EXPECT_EQ(window.limit(), c.limit) << c.index << " of " << c.total;
    }
    page.reset();
    EXPECT_EQ(page, TaskPageWindow());
}

TEST(TaskPageBoundary, LoadsOncePerMoveWithinReach)
{
    EXPECT_TRUE(TaskPageBoundary::withinReach(400 + 59.5, 400));
    EXPECT_FALSE(TaskPageBoundary::withinReach(400 + 60, 400));
    EXPECT_FALSE(TaskPageBoundary::withinReach(400 + 60.5, 400));
    EXPECT_TRUE(TaskPageBoundary::withinReach(-30, 400)) << "scrolled above the visible area still loads";

    TaskPageBoundary marker;
    EXPECT_TRUE(marker.measured(300, 400));
    EXPECT_FALSE(marker.measured(300, 400)) << "a redraw that does not move it loads nothing";
    EXPECT_TRUE(marker.measured(-10, 400));
    EXPECT_FALSE(marker.measured(500, 400));
    marker.forget();
    EXPECT_TRUE(marker.measured(500 - 200, 400));
}

TEST(CalendarDay, KeysAndLabels)
{
    const QString today = QStringLiteral("2026-12-14");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(english);
    EXPECT_EQ(CalendarDay::label(today, today), "Today");
    EXPECT_EQ(CalendarDay::label("2026-12-15", today), "Dec 15");
    EXPECT_EQ(CalendarDay::label("2026-03-07", today), "Mar 7");
    EXPECT_EQ(CalendarDay::label("2024-03-07", today), "Mar 7, 2024");
    EXPECT_EQ(CalendarDay::label("2025-12-31", "2026-01-01"), "Dec 31, 2025");
    for (const char *notAKey : {"", "tomorrow", "2026-13-01", "2026-02-30"}) {
        EXPECT_EQ(CalendarDay::label(notAKey, today), notAKey);
        EXPECT_FALSE(CalendarDay::date(notAKey));
    }
    EXPECT_EQ(CalendarDay::key(QDate(999, 12, 31)), "0999-12-31");
    EXPECT_LT(CalendarDay::key(QDate(2026, 9, 30)), CalendarDay::key(QDate(2026, 10, 1)));
    EXPECT_EQ(CalendarDay::label(CalendarDay::today()), "Today");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(CalendarDay::label("2026-03-07", today), "7 Mar") << "the locale's order, not a fixed one";
    EXPECT_EQ(CalendarDay::label("2024-03-07", today), "7 Mar 2024");
    QLocale::setDefault(QLocale::c());
}

TEST(CalendarDay, FollowsTheLocalZoneNotUtc)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDateTime afterMidnight(QDate(2026, 3, 8), QTime(0, 5), berlin); // still 7 March in UTC
    EXPECT_EQ(CalendarDay::key(afterMidnight, berlin), "2026-03-08");
    EXPECT_EQ(CalendarDay::key(afterMidnight, QTimeZone::utc()), "2026-03-07");
    const auto midnight = CalendarDay::date("2026-03-08", berlin);
    ASSERT_TRUE(midnight);
    EXPECT_EQ(midnight->toTimeZone(berlin).time(), QTime(0, 0));
    EXPECT_EQ(CalendarDay::key(*midnight, berlin), "2026-03-08");
    EXPECT_EQ(CalendarDay::key(QDateTime(QDate(2026, 3, 8), QTime(23, 59), berlin), berlin), "2026-03-08");
}

TEST(CardText, NotesPreview)
{
    const std::string longNotes(500, 'x');
    const struct
    {
        std::string notes;
        QString preview;
        const char *why;
    } cases[] = {
        {"  first line\n\nsecond \t\t line  ", "first line second line", "whitespace runs become one space"},
        {"Imported from Dawnfold\nSource: x", "", "only the import header"},
        {"Imported from Dawnfold\nSource: x\n\nThe body.\n\nOriginal Dawnfold action (complete source record): {}",
         "The body.", "the source record is cut"},
        {"Imported from Dawnfold\nh\n\nOne.\n\nTwo.", "One. Two.", "body paragraphs joined"},
        {"imported from Dawnfold\nh\n\nOne.", "imported from Dawnfold h One.", "the header is case-sensitive"},
        {longNotes, QString(220, QLatin1Char('x')), "220 characters"},
        {"e\u0301" + std::string(300, 'y'), QString::fromUtf8("e\u0301") + QString(219, QLatin1Char('y')),
         "characters as the reader counts them"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CardText::notesPreview(c.notes), c.preview);
    }
}

AgentRun boardRun(std::string state)
{
    return test::agentRun("r1", "", std::move(state));
}

TEST(CardText, RunStateLineAndHint)
{
    AgentRun waiting = boardRun("waiting-input");
    AgentRun stopping = waiting;
    stopping.stopRequestedAt = "2026-01-01T00:00:00Z";
    AgentRun approval = boardRun("working");
    approval.approval = AgentRun::Approval{};
    AgentRun awaiting = boardRun("working");
    awaiting.awaitingProvider = true;
    const struct
    {
        AgentRun run;
        BexilState state;
        RunStatusLine line;
    } cases[] = {
        {boardRun("working"), BexilState::working, {"Working", false, true}},
        {awaiting, BexilState::inactive, {"Waiting for agent", false, false}},
        {approval, BexilState::needsInput, {"Needs you", true, false}},
        {waiting, BexilState::needsInput, {"Needs you", true, false}},
        {stopping, BexilState::inactive, {"Waiting for input", false, false}},
        {boardRun("queued"), BexilState::inactive, {"Queued", false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run.state);
        EXPECT_EQ(bexilState(c.run), c.state);
        EXPECT_EQ(runStatusLine(c.run), c.line);
    }

    WorkItem item;
    item.title = "Fix login";
    item.status = WorkStatus::working;
    item.priority = Priority::none;
    item.createdAt = "not a time";
    EXPECT_EQ(CardText::accessibleName(item), "Fix login");
    EXPECT_EQ(CardText::accessibleHint(item, nullptr), "In progress, No priority");
    EXPECT_EQ(CardText::accessibleHint(item, &waiting), "In progress, No priority, Needs you");
    EXPECT_EQ(CardText::accessibleHint(item, &stopping), "In progress, No priority, Waiting for input");
    item.taskKey = "QM-7";
    item.createdAt = "2026-03-07T12:00:00Z";
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(CardText::accessibleName(item), "QM-7, Fix login");
    EXPECT_EQ(CardText::accessibleHint(item, nullptr), "In progress, No priority, Created Mar 7, 2026");
    QLocale::setDefault(QLocale::c());
}

TEST(CardText, AssignedRunDueColourAndMoveTargets)
{
    Workspace ws;
    ws.agentRuns = {boardRun("working")};
    ws.agentAssignments = {{"t1", "r1"}, {"t2", "gone"}};
    EXPECT_EQ(CardText::assignedRun(&ws, "t1"), &ws.agentRuns[0]);
    EXPECT_EQ(CardText::assignedRun(&ws, "t2"), nullptr);
    EXPECT_EQ(CardText::assignedRun(&ws, "t3"), nullptr);
    EXPECT_EQ(CardText::assignedRun(nullptr, "t1"), nullptr);

    EXPECT_TRUE(CardText::dueIsPressing("2026-12-14", std::string("2026-12-14")));
    EXPECT_TRUE(CardText::dueIsPressing("2026-12-14", std::string("2026-12-01")));
    EXPECT_FALSE(CardText::dueIsPressing("2026-12-14", std::string("2026-12-15")));
    EXPECT_FALSE(CardText::dueIsPressing("2026-12-14", std::nullopt));

    using enum WorkStatus;
    EXPECT_EQ(CardText::moveTargets(done, &ws), (std::vector{todo, working}));
    ws.agentConnectionReady = true;
    EXPECT_EQ(CardText::moveTargets(done, &ws), (std::vector{todo, sent, working}));
    EXPECT_EQ(CardText::moveTargets(todo, &ws), (std::vector{sent, working, done}));
    EXPECT_EQ(CardText::moveTargets(done, nullptr), (std::vector{todo, working}));
}

TEST(RunChips, DecidesEachChip)
{
    AgentRun queued = boardRun("queued");
    EXPECT_TRUE(runChips(queued).empty());

    AgentRun waiting = boardRun("waiting-input");
    EXPECT_TRUE(runChips(waiting).needsInput);
    waiting.stopRequestedAt = "";
    EXPECT_FALSE(runChips(waiting).needsInput) << "an empty stop time still counts as requested";

    AgentRun changes = boardRun("review");
    changes.changes = TaskChangesSummary{.files = 0, .added = 5, .deleted = 2};
    EXPECT_FALSE(runChips(changes).changes);
    changes.changes->files = 3;
    EXPECT_EQ(runChips(changes).changes, changes.changes);

    AgentRun preview = boardRun("review");
    preview.previewUrl = "http://localhost:5173";
    EXPECT_TRUE(runChips(preview).previewReady);
    preview.state = "canceled";
    EXPECT_FALSE(runChips(preview).previewReady);

    AgentRun handoff = boardRun("queued");
    handoff.handoff = AgentRun::Handoff{.previousAgent = "codex"};
    const RunChips chips = runChips(handoff);
    ASSERT_TRUE(chips.handoff);
    EXPECT_FALSE(chips.hasFirstRow());
    EXPECT_EQ(chips.handoff->text, "Claude · handed off from Codex");
    EXPECT_EQ(chips.handoff->accessibleName, "Claude, handed off from Codex");
    handoff.handoff->previousAgent = "copilot";
    EXPECT_TRUE(runChips(handoff).empty());
}

TEST(BoardLayout, ColumnsCountAndChoices)
{
    using enum WorkStatus;
    EXPECT_EQ(BoardLayout::visibleStatuses(false, false), (std::vector{todo, working, done}));
    EXPECT_EQ(BoardLayout::visibleStatuses(false, true), (std::vector{todo, sent, working, done}));
    EXPECT_EQ(BoardLayout::visibleStatuses(true, false), (std::vector{todo, sent, working, done}));

    EXPECT_EQ(BoardLayout::columnSize({1200, 700}, 4), QSizeF((1200 - 54 - 45) / 4.0, 677));
    EXPECT_EQ(BoardLayout::columnSize({500, 100}, 4), QSizeF(177, 220));

    EXPECT_EQ(BoardLayout::taskCount(1), "1 task");
    EXPECT_EQ(BoardLayout::taskCount(0), "0 tasks");
    EXPECT_EQ(BoardLayout::taskCount(12), "12 tasks");

    const auto choices = BoardLayout::priorityChoices();
    ASSERT_EQ(choices.size(), 6u);
    EXPECT_EQ(BoardLayout::priorityChoiceLabel(choices[0]), "All priorities");
    EXPECT_EQ(BoardLayout::priorityChoiceLabel(choices[5]), "No priority");
    EXPECT_EQ(BoardLayout::sortLabel(BoardSort::high), "Highest priority first");
}

TEST(ColumnRules, HeadingAddingMarkersAndTop)
{
    using pairwell::DoneOrder;
    using enum WorkStatus;
    EXPECT_EQ(ColumnRules::headingTitle(done, true), "Drop in Done");
    EXPECT_EQ(ColumnRules::addTaskLabel(working), "Add task in In progress");
    EXPECT_EQ(ColumnRules::scrollSpaceName(todo), "Task column To do");

    Workspace ws;
    EXPECT_TRUE(ColumnRules::addingOffered(todo, nullptr));
    EXPECT_FALSE(ColumnRules::addingOffered(sent, nullptr));
    EXPECT_FALSE(ColumnRules::addingOffered(sent, &ws));
    ws.agentConnectionReady = true;
    EXPECT_TRUE(ColumnRules::addingOffered(sent, &ws));

    EXPECT_FALSE(ColumnRules::marksInsertion(done, DoneOrder::recent));
    EXPECT_TRUE(ColumnRules::marksInsertion(done, DoneOrder::manual));
    EXPECT_TRUE(ColumnRules::marksInsertion(todo, DoneOrder::recent));

    const std::optional<std::string> a = "a", b = "b", none;
    EXPECT_EQ(ColumnRules::followTop(a, a, b, done, DoneOrder::recent), b);
    EXPECT_EQ(ColumnRules::followTop(none, none, b, done, DoneOrder::oldest), b);
    EXPECT_EQ(ColumnRules::followTop(a, b, none, done, DoneOrder::recent), a) << "not looking at the top";
    EXPECT_EQ(ColumnRules::followTop(a, a, b, done, DoneOrder::manual), a);
    EXPECT_EQ(ColumnRules::followTop(a, a, b, todo, DoneOrder::recent), a);
}

// The board's columns, the dashboard's rows and the task's details all draw
// a status by this symbol; a status added without one would draw nothing.
TEST(ColumnRules, EachStatusHasItsOwnSymbolAndOnlyWorkInProgressIsAccented)
{
    using enum WorkStatus;
    const struct
    {
        WorkStatus status;
        const char *symbol;
        bool accent;
    } cases[] = {
        {todo, "circle", false},
        {sent, "paperplane", false},
        {working, "circle.dashed", true},
        {done, "checkmark", false},
    };
    static_assert(std::size(cases) == kAllWorkStatuses.size());
    for (const auto &c : cases) {
        EXPECT_EQ(ColumnRules::symbol(c.status), QString::fromUtf8(c.symbol)) << json::textOf(c.status);
        EXPECT_EQ(ColumnRules::symbolIsAccent(c.status), c.accent) << json::textOf(c.status);
    }
}

TEST(AgentIndicator, PosesAtRestAndInMotion)
{
    using namespace quillmere::board::AgentIndicator;
    EXPECT_TRUE(animates(BexilState::working, true, false));
    EXPECT_FALSE(animates(BexilState::working, true, true));
    EXPECT_FALSE(animates(BexilState::working, false, false));
    EXPECT_FALSE(animates(BexilState::needsInput, true, false));

    EXPECT_DOUBLE_EQ(pose(BexilState::working, 1, std::nullopt, false).opacity, 1);
    EXPECT_DOUBLE_EQ(pose(BexilState::needsInput, 0, std::nullopt, false).opacity, 1);
    EXPECT_DOUBLE_EQ(pose(BexilState::needsInput, 1, std::nullopt, false).opacity, 0.42);
    EXPECT_DOUBLE_EQ(pose(BexilState::needsInput, 1, std::nullopt, true).opacity, 0.78);
    EXPECT_DOUBLE_EQ(pose(BexilState::needsInput, 1, std::nullopt, false).dx, 9.8);
    EXPECT_DOUBLE_EQ(pose(BexilState::inactive, 1, std::nullopt, true).opacity, 0.62);

    const MarkPose start = pose(BexilState::working, 0, 0.0, false);
    EXPECT_DOUBLE_EQ(start.rotation, -13);
    EXPECT_DOUBLE_EQ(start.dy, 3);
    EXPECT_DOUBLE_EQ(start.opacity, 0.7);
    const MarkPose lagging = pose(BexilState::working, 1, 0.0, false);
    const MarkPose ahead = pose(BexilState::working, 0, 0.2, false);
    EXPECT_NEAR(lagging.rotation, 20 * (1 - std::cos(2 * M_PI * std::fmod(-0.2, 1.15) / 1.15)) / 2 - 13, 1e-9);
    EXPECT_NEAR(lagging.opacity, ahead.opacity, 1e-9) << "the same swing as 0.2 s into the cycle";
    const MarkPose lowest = pose(BexilState::working, 0, kCycle / 2, false);
    EXPECT_NEAR(lowest.rotation, 7, 1e-9);
    EXPECT_NEAR(lowest.dy, 4, 1e-9);
    EXPECT_NEAR(lowest.opacity, 1, 1e-9);
}

} // namespace
} // namespace quillmere
