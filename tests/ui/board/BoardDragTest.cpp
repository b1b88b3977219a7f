#include "ui/board/logic/BoardDrag.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using quillmere::board::BoardDrag;
using quillmere::board::DragArea;
using quillmere::board::DragFrames;
using quillmere::board::DropColumn;
using quillmere::board::autoScrollStep;
using quillmere::board::dropChangesTask;
using quillmere::board::mergeDragFrames;

namespace quillmere {
namespace {

WorkItem task(std::string id, WorkStatus status = WorkStatus::todo)
{
    WorkItem item;
    item.id = std::move(id);
    item.status = status;
    return item;
}

// Two columns side by side: To do at x 0–200 and Done at x 215–415, wells
// from y 50 to 450. To do holds A (60–140) and B (149–229); C sits scrolled
// out above the well. Done's well is empty.
DragFrames board()
{
    return {
        {DragArea::viewport(), QRectF(0, 0, 600, 500)},
        {DragArea::column(WorkStatus::todo), QRectF(0, 0, 200, 460)},
        {DragArea::well(WorkStatus::todo), QRectF(0, 50, 200, 400)},
        {DragArea::card(WorkStatus::todo, "A"), QRectF(9, 60, 182, 80)},
        {DragArea::card(WorkStatus::todo, "B"), QRectF(9, 149, 182, 80)},
        {DragArea::card(WorkStatus::todo, "C"), QRectF(9, -40, 182, 80)},
        {DragArea::column(WorkStatus::done), QRectF(215, 0, 200, 460)},
        {DragArea::well(WorkStatus::done), QRectF(215, 50, 200, 400)},
    };
}

struct Where
{
    std::optional<WorkStatus> target;
    std::optional<std::string> anchor;
    bool before;
};

TEST(BoardDrag, FindsTargetAnchorAndSide)
{
    const struct
    {
        QPointF point;
        Where expected;
        const char *why;
    } cases[] = {
        {{100, 90}, {WorkStatus::todo, "A", true}, "above A's middle"},
        {{100, 143}, {WorkStatus::todo, "A", false}, "3 below A's bottom stays after A"},
        {{100, 145}, {WorkStatus::todo, "B", true}, "5 below A's bottom moves before B"},
        {{100, 189}, {WorkStatus::todo, "B", false}, "exactly B's middle is after"},
        {{100, 232}, {WorkStatus::todo, "B", false}, "within the tolerance below the last card"},
        {{100, 240}, {WorkStatus::todo, std::nullopt, false}, "far below the last card is the end"},
        {{100, 20}, {WorkStatus::todo, std::nullopt, true}, "over the heading is the end"},
        {{300, 100}, {WorkStatus::done, std::nullopt, true}, "an empty well is the end"},
        {{207, 100}, {std::nullopt, std::nullopt, true}, "the gap between columns"},
        {{100, 550}, {std::nullopt, std::nullopt, true}, "below the visible board"},
        {{600, 100}, {std::nullopt, std::nullopt, true}, "the viewport's maximum edge is outside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        BoardDrag drag;
        drag.setFrames(board());
        drag.lift(task("B"), WorkStatus::todo, {100, 160});
        ASSERT_TRUE(drag.lifted());
        if (!c.expected.before) // a point that finds no anchor keeps the previous side
            drag.update({100, 200});
        drag.update(c.point);
        EXPECT_EQ(drag.target(), c.expected.target);
        EXPECT_EQ(drag.anchor(), c.expected.anchor);
        EXPECT_EQ(drag.before(), c.expected.before);
        EXPECT_EQ(drag.point(), c.point);
    }
}

TEST(DropChangesTask, OnlyADropThatMovesTheCardIsATarget)
{
    using enum WorkStatus;
    using pairwell::DoneOrder;
    const std::vector<WorkItem> progress{task("A", working), task("B", working), task("C", working)};
    const std::vector<WorkItem> finished{task("D", done), task("E", done)};
    const struct
    {
        WorkItem task;
        WorkStatus target;
        std::optional<std::string> anchor;
        bool before;
        const std::vector<WorkItem> *column;
        bool ready;
        DoneOrder order;
        bool changes;
        const char *why;
    } cases[] = {
        {task("T", todo), todo, std::nullopt, true, nullptr, true, DoneOrder::recent, false, "within To do"},
        {task("T", todo), todo, "U", false, nullptr, true, DoneOrder::recent, false, "To do takes no place"},
        {task("T", todo), working, std::nullopt, true, &progress, false, DoneOrder::recent, true, "to another column"},
        {task("T", todo), sent, std::nullopt, true, nullptr, false, DoneOrder::recent, false, "Sent before it is ready"},
        {task("T", todo), sent, std::nullopt, true, nullptr, true, DoneOrder::recent, true, "Sent once ready"},
        {task("A", working), working, "A", true, &progress, true, DoneOrder::recent, false, "onto its own card"},
        {task("A", working), working, "B", true, &progress, true, DoneOrder::recent, false, "just before the next"},
        {task("A", working), working, "B", false, &progress, true, DoneOrder::recent, true, "after the next"},
        {task("C", working), working, "B", false, &progress, true, DoneOrder::recent, false, "just after the last"},
        {task("C", working), working, std::nullopt, true, &progress, true, DoneOrder::recent, false, "the last to the end"},
        {task("A", working), working, std::nullopt, true, &progress, true, DoneOrder::recent, true, "the first to the end"},
        {task("C", working), working, "A", true, &progress, true, DoneOrder::recent, true, "the last to the top"},
        {task("D", done), done, "E", false, &finished, true, DoneOrder::recent, false, "Done by date takes no place"},
        {task("D", done), done, "E", false, &finished, true, DoneOrder::manual, true, "Done in manual order"},
        {task("A", working), done, std::nullopt, true, &finished, true, DoneOrder::recent, true, "into Done by date"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const DropColumn column{.tasks = c.column, .agentConnectionReady = c.ready, .doneOrder = c.order};
        EXPECT_EQ(dropChangesTask(c.task, c.target, c.anchor, c.before, column), c.changes);
    }
}

TEST(BoardDrag, ShowsNoTargetWhereTheDropWouldChangeNothing)
{
    BoardDrag drag;
    drag.setFrames(board());
    const std::vector<WorkItem> todo{task("A"), task("B")};
    drag.setDropCheck([&](const WorkItem &t, WorkStatus target, const std::optional<std::string> &anchor, bool before) {
        return dropChangesTask(t, target, anchor, before, DropColumn{.tasks = &todo});
    });
    drag.lift(task("B"), WorkStatus::todo, {100, 160});
    drag.update({100, 90});
    EXPECT_FALSE(drag.target()) << "within To do";
    EXPECT_FALSE(drag.anchor());
    EXPECT_EQ(drag.edgeDirection(WorkStatus::todo), 0);
    drag.update({300, 100});
    EXPECT_EQ(drag.target(), WorkStatus::done);
}

TEST(BoardDrag, LiftsOnlyAKnownCardAndOnlyOnce)
{
    BoardDrag drag;
    drag.setFrames(board());
    drag.lift(task("Z"), WorkStatus::todo, {10, 10}); // no frame published
    drag.update({100, 100});
    EXPECT_FALSE(drag.lifted());
    EXPECT_FALSE(drag.point());
    EXPECT_FALSE(drag.target());

    drag.lift(task("A"), WorkStatus::todo, {20, 70});
    ASSERT_TRUE(drag.lifted());
    EXPECT_EQ(drag.lifted()->frame, QRectF(9, 60, 182, 80));
    EXPECT_EQ(drag.lifted()->centerOffset, QSizeF(80, 30));
    drag.lift(task("B"), WorkStatus::todo, {20, 160}); // another card's gesture while A is up
    EXPECT_EQ(drag.lifted()->item.id, "A");
    EXPECT_FALSE(drag.target()) << "lifting leaves the target to the following update";
}

TEST(BoardDrag, ResetKeepsSideAndFrames)
{
    BoardDrag drag;
    drag.setFrames(board());
    drag.lift(task("A"), WorkStatus::todo, {20, 70});
    drag.update({100, 189});
    ASSERT_FALSE(drag.before());
    QSignalSpy lifted(&drag, &BoardDrag::liftedChanged);
    drag.reset();
    EXPECT_FALSE(drag.lifted());
    EXPECT_FALSE(drag.target());
    EXPECT_FALSE(drag.anchor());
    EXPECT_FALSE(drag.point());
    EXPECT_FALSE(drag.before());
    EXPECT_EQ(drag.frames(), board());
    EXPECT_EQ(lifted.count(), 1);
    drag.update({100, 100});
    EXPECT_FALSE(drag.point()) << "an update without a lifted card does nothing";
}

TEST(BoardDrag, AnnouncesOnlyRealChanges)
{
    BoardDrag drag;
    drag.setFrames(board());
    drag.lift(task("A"), WorkStatus::todo, {20, 70});
    QSignalSpy target(&drag, &BoardDrag::targetChanged);
    QSignalSpy anchor(&drag, &BoardDrag::anchorChanged);
    QSignalSpy point(&drag, &BoardDrag::pointChanged);
    drag.update({100, 100});
    drag.update({101, 101}); // same target, anchor and side
    EXPECT_EQ(target.count(), 1);
    EXPECT_EQ(anchor.count(), 1);
    EXPECT_EQ(point.count(), 2);
}

TEST(BoardDrag, FollowsALayoutThatMovesUnderAStillPointer)
{
    BoardDrag drag;
    drag.setFrames(board());
    drag.lift(task("A"), WorkStatus::todo, {20, 70});
    drag.update({100, 170});
    EXPECT_EQ(drag.anchor(), "B");
    DragFrames scrolled = board(); // the well scrolled B up and out
    scrolled[DragArea::card(WorkStatus::todo, "A")] = QRectF(9, -60, 182, 80);
    scrolled[DragArea::card(WorkStatus::todo, "B")] = QRectF(9, -20, 182, 60);
    scrolled[DragArea::card(WorkStatus::todo, "D")] = QRectF(9, 150, 182, 80);
    drag.setFrames(scrolled);
    drag.update(*drag.point());
    EXPECT_EQ(drag.anchor(), "D");
    EXPECT_TRUE(drag.before());
}

TEST(BoardDrag, EdgeDirectionOnlyForTheTargetWell)
{
    const struct
    {
        QRectF well;
        qreal y;
        int expected;
    } cases[] = {
        {QRectF(0, 50, 200, 400), 60, -1}, {QRectF(0, 50, 200, 400), 440, 1}, {QRectF(0, 50, 200, 400), 200, 0},
        {QRectF(0, 50, 200, 400), 84, 0},  {QRectF(0, 50, 200, 400), 416, 0}, {QRectF(0, 50, 200, 60), 80, -1},
        {QRectF(0, 50, 200, 60), 90, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.y);
        DragFrames frames = board();
        frames[DragArea::well(WorkStatus::todo)] = c.well;
        BoardDrag drag;
        drag.setFrames(frames);
        drag.lift(task("A"), WorkStatus::todo, {20, 70});
        drag.update({100, c.y});
        EXPECT_EQ(drag.edgeDirection(WorkStatus::todo), c.expected);
        EXPECT_EQ(drag.edgeDirection(WorkStatus::done), 0);
    }
    BoardDrag idle;
    idle.setFrames(board());
    EXPECT_EQ(idle.edgeDirection(WorkStatus::todo), 0);
}

TEST(BoardDrag, LaterFramesWinWhenMerged)
{
    DragFrames frames{{DragArea::viewport(), QRectF(0, 0, 1, 1)},
                      {DragArea::well(WorkStatus::done), QRectF(1, 1, 1, 1)}};
    mergeDragFrames(frames, {{DragArea::viewport(), QRectF(0, 0, 5, 5)}});
    EXPECT_EQ(frames.at(DragArea::viewport()), QRectF(0, 0, 5, 5));
    EXPECT_EQ(frames.size(), 2u);
}

TEST(AutoScroll, StepsOneCardUntilAnEnd)
{
    const struct
    {
        int index, direction, count;
        std::optional<int> next;
    } cases[] = {
        {0, 1, 15, 1},  {13, 1, 15, 14}, {14, 1, 15, std::nullopt}, {0, -1, 15, std::nullopt},
        {3, -1, 15, 2}, {20, 1, 15, 14}, {0, 1, 1, std::nullopt},   {0, 1, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " by " << c.direction << " of " << c.count);
        EXPECT_EQ(autoScrollStep(c.index, c.direction, c.count), c.next);
    }
}

} // namespace
} // namespace quillmere
