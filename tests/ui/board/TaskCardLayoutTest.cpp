#include "tests/support/AgentRuns.h"
#include "ui/board/TaskCardPainter.h"
#include "ui/theme/IssueTypeBadge.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using quillmere::board::TaskCardPainter;
using quillmere::theme::IssueTypeBadge;
using quillmere::theme::Palette;

namespace quillmere {
namespace {

WorkItem item()
{
    WorkItem t;
    t.id = "t1";
    t.title = "Fix the login form";
    t.createdAt = "2026-03-07T12:00:00Z";
    return t;
}

AgentRun runIn(std::string state)
{
    return test::agentRun("r1", "", std::move(state), Agent::codex);
}

// Which rows a card has, as the reader sees them.
struct Rows
{
    bool key, project, created, activity, chips, runStatus;
    std::optional<Agent> agent;
};

Rows rowsOf(const TaskCardPainter::Layout &l)
{
    return {l.keyY >= 0, l.projectY >= 0, l.createdY >= 0, l.activityY >= 0, l.chipsY >= 0, l.showsRunStatus, l.agent};
}

TEST(TaskCardLayout, ShowsOnlyTheRowsThatApply)
{
    WorkItem plain = item();
    WorkItem keyed = item();
    keyed.taskKey = "QM-7";
    keyed.createdAt = "yesterday";
    WorkItem commented = item();
    commented.commentCount = 2;
    const AgentRun working = runIn("working");
    const AgentRun waiting = runIn("waiting-input");
    AgentRun stopped = waiting;
    stopped.stopRequestedAt = "2026-03-07T12:00:00Z";
    const struct
    {
        const WorkItem *item;
        const AgentRun *run;
        std::optional<Agent> worker;
        bool includeProject;
        Rows rows;
        const char *why;
    } cases[] = {
        {&plain, nullptr, {}, false, {false, false, true, false, false, false, {}}, "no run, comments or images"},
        {&keyed, nullptr, {}, true, {true, true, false, false, false, false, {}}, "a key, a project, no readable date"},
        {&commented, nullptr, {}, false, {false, false, true, true, false, false, {}}, "comments alone"},
        {&plain, &working, {}, false, {false, false, true, true, false, true, Agent::codex}, "a working run"},
        {&plain,
         &waiting,
         {},
         false,
         {false, false, true, true, true, false, Agent::codex},
         "a run that needs the user"},
        {&plain,
         &stopped,
         {},
         false,
         {false, false, true, true, false, true, Agent::codex},
         "a stop brings the line back"},
        {&plain,
         nullptr,
         Agent::claude,
         false,
         {false, false, true, false, false, false, Agent::claude},
         "a finished task names the agent of its last run, with no run rows"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto layout = TaskCardPainter::layout({.item = c.item,
                                                     .run = c.run,
                                                     .worker = c.worker,
                                                     .includeProject = c.includeProject,
                                                     .projectName = "Garden",
                                                     .todayKey = "2026-03-07"},
                                                    240);
        const Rows rows = rowsOf(layout);
        EXPECT_EQ(rows.key, c.rows.key);
        EXPECT_EQ(rows.project, c.rows.project);
        EXPECT_EQ(rows.created, c.rows.created);
        EXPECT_EQ(rows.activity, c.rows.activity);
        EXPECT_EQ(rows.chips, c.rows.chips);
        EXPECT_EQ(rows.runStatus, c.rows.runStatus);
        EXPECT_EQ(rows.agent, c.rows.agent);
        EXPECT_GT(layout.height, 0);
    }
}

TEST(TaskCardLayout, LongTextsStayWithinTheirLines)
{
    // A card 200 points wide, on the day it is due.
    const auto cardOf = [](const WorkItem &task) {
        return TaskCardPainter::layout({.item = &task,
                                        .run = nullptr,
                                        .worker = std::nullopt,
                                        .includeProject = false,
                                        .projectName = {},
                                        .todayKey = "2026-03-07"},
                                       200);
    };
    WorkItem t = item();
    t.title = std::string(600, 'w') + " the end";
    t.notes = std::string(2000, 'n');
    t.dueDate = "2026-03-07";
    const auto layout = cardOf(t);
    EXPECT_LE(layout.title.size(), 3);
    EXPECT_LE(layout.notes.size(), 2);
    EXPECT_EQ(layout.due, "Today");
    EXPECT_TRUE(layout.duePressing);

    WorkItem empty = item();
    const auto blank = cardOf(empty);
    EXPECT_EQ(blank.notes, QStringList{"No notes yet"});
    EXPECT_EQ(blank.due, "No due date");
    EXPECT_FALSE(blank.duePressing);
}

// A bug's card shows the very badge the views show: the same picture, found
// whole among the card's pixels.
TEST(TaskCardLayout, ABugCardDrawsTheIssueTypeBadge)
{
    const Palette palette;
    WorkItem bug = item();
    bug.issueType = pairwell::IssueType::bug;
    const TaskCardPainter::Layout layout = TaskCardPainter::layout({.item = &bug,
                                                                    .run = nullptr,
                                                                    .worker = std::nullopt,
                                                                    .includeProject = false,
                                                                    .projectName = {},
                                                                    .todayKey = {}},
                                                                   280);
    QImage card(QSize(qCeil(layout.width), qCeil(layout.height)), QImage::Format_ARGB32_Premultiplied);
    card.fill(palette.canvas());
    {
        QPainter painter(&card);
        TaskCardPainter::paint(painter, QPointF(0, 0), layout, palette, {});
    }
    IssueTypeBadge widget(pairwell::IssueType::bug, palette.actionAccent());
    EXPECT_EQ(widget.accessibleName(), "Issue type: Bug");
    widget.resize(widget.sizeHint());
    QImage badge(widget.size(), QImage::Format_ARGB32_Premultiplied);
    badge.fill(palette.card());
    widget.render(&badge, QPoint(), QRegion(), QWidget::DrawChildren);

    const auto foundAt = [&](int left, int top) {
        for (int y = 0; y < badge.height(); ++y)
            for (int x = 0; x < badge.width(); ++x)
                if (card.pixel(left + x, top + y) != badge.pixel(x, y))
                    return false;
        return true;
    };
    bool found = false;
    for (int top = 0; !found && top + badge.height() <= card.height(); ++top)
        for (int left = 0; !found && left + badge.width() <= card.width(); ++left)
            found = foundAt(left, top);
    EXPECT_TRUE(found);
}

} // namespace
} // namespace quillmere
