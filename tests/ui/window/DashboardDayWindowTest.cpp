// The dashboard in the real window over time: the page moves on at local
// midnight without a snapshot, and the agent activity panel keeps an open
// actions popover, with the keyboard in it, across snapshots and minute
// ticks that leave its entry as it was. Its chosen tab is outlined in the
// action accent in every theme.

#include "tests/ui/window/MainWindowFixture.h"
#include "ui/dashboard/DashboardAgentActivity.h"
#include "ui/dashboard/DashboardTask.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/logic/DashboardTexts.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using quillmere::dashboard::ActivityRow;
using quillmere::dashboard::DashboardAgentActivity;
using quillmere::dashboard::DashboardTask;
using quillmere::dashboard::DashboardView;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

AgentRun waitingRun(std::string id, std::string taskId)
{
    AgentRun r = agentRun(std::move(id), std::move(taskId), "waiting-input");
    r.updatedAt = "2026-03-02T07:00:00.000Z";
    return r;
}

// Two tasks waiting for the user, and one due on the day after the clock's.
Workspace dayWorkspace()
{
    WorkItem due = test::task("due", "Send the invoices");
    due.dueDate = "2026-03-03";
    Workspace w = workspace({test::task("w0", "Answer the agent"), test::task("w1", "Approve the migration"), due});
    w.agentRuns = {waitingRun("r0", "w0"), waitingRun("r1", "w1")};
    w.agentAssignments = {{"w0", "r0"}, {"w1", "r1"}};
    return w;
}

class DashboardDay : public MainWindowFixture<>
{
protected:
    DashboardDay() : MainWindowFixture(dayWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow());
        live.model->navigate(WorkspacePage::dashboard());
        ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    }

    DashboardView *page() const { return window->findChild<DashboardView *>(); }
    DashboardAgentActivity *panel() const { return window->findChild<DashboardAgentActivity *>(); }
    DashboardTask *row(const std::string &id) const
    {
        for (DashboardTask *r : page()->rows())
            if (r->item().id == id)
                return r;
        return nullptr;
    }
    // A new snapshot from the service, as after any change elsewhere.
    void publish(const std::function<void(Workspace &)> &change)
    {
        change(live.fake->snapshot);
        const std::int64_t revision = ++live.fake->snapshot.revision;
        live.model->store().scheduleRefresh();
        ASSERT_TRUE(waitUntil([&] { return live.model->store().workspace()->revision == revision; }));
        QApplication::processEvents();
    }
};

TEST_F(DashboardDay, ThePageMovesOnAtMidnightWithoutASnapshot)
{
    QDateTime clock(QDate(2026, 3, 2), QTime(23, 59, 59, 700));
    page()->setNow([&] { return clock; });
    EXPECT_EQ(page()->headerDateText(), dashboard::headerDate(QDate(2026, 3, 2)));
    ASSERT_TRUE(row("due") && row("due")->dueLabel());
    EXPECT_NE(row("due")->dueLabel()->text(), "Due today");
    const std::int64_t revision = live.model->store().workspace()->revision;

    clock = QDateTime(QDate(2026, 3, 3), QTime(0, 0, 0, 100));
    ASSERT_TRUE(waitUntil([&] { return page()->headerDateText() == dashboard::headerDate(QDate(2026, 3, 3)); }));
    ASSERT_TRUE(row("due") && row("due")->dueLabel());
    EXPECT_EQ(row("due")->dueLabel()->text(), "Due today");
    EXPECT_EQ(live.model->store().workspace()->revision, revision) << "no snapshot came in between";
    EXPECT_GT(page()->midnightClock()->remaining(), 23 * 3600 * 1000) << "aimed at the next midnight";
}

TEST_F(DashboardDay, AnOpenPopoverKeepsItsFocusAcrossSnapshotsAndMinutes)
{
    ASSERT_TRUE(waitUntil([&] { return panel() && panel()->rows().size() == 2; }));
    ActivityRow *first = panel()->rows().front();
    const std::string id = first->entry().id();
    first->actionsButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first->actionsButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return first->popover() && first->popover()->isVisible(); }));
    QWidget *popover = first->popover();
    QTest::keyClick(popover, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
    ASSERT_TRUE(focused && popover->isAncestorOf(focused));
    const QString focusedText = focused->text();

    // Another entry changes; then the minute moves on.
    publish([](Workspace &w) { w.tasks[1].title = "Approve the second migration"; });
    emit panel()->clock()->tick();
    QApplication::processEvents();
    EXPECT_EQ(panel()->rows().front(), first) << "the row whose entry did not change stays";
    EXPECT_EQ(first->popover(), popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(panel()->editing(), std::optional<std::string>(id));

    // Its actions still act on the entry, read from the newest snapshot.
    QTest::keyClick(focused, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_set_agent_attention") == 1; }));
    EXPECT_EQ(live.fake->held.back()["input"]["taskId"], id) << focusedText.toStdString();
}

TEST_F(DashboardDay, TheChosenActivityTabIsOutlinedInTheAccentInEveryTheme)
{
    ASSERT_TRUE(waitUntil([&] { return panel() && !panel()->rows().empty(); }));
    for (const auto theme :
         {pairwell::QuillmereTheme::paper, pairwell::QuillmereTheme::light, pairwell::QuillmereTheme::graphite}) {
        SCOPED_TRACE(json::textOf(theme));
        publish([&](Workspace &w) { w.theme = theme; });
        ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(panel()).theme == theme; }));
        const theme::Palette palette = theme::paletteOf(panel());
        for (QPushButton *tab : panel()->tabs()) {
            SCOPED_TRACE(tab->text().toStdString());
            const QImage image = tab->grab().toImage();
            // The top edge at the middle: where the 1-pixel outline runs.
            const QColor edge = image.pixelColor(image.width() / 2, 0);
            const QColor expected = tab->isChecked() ? palette.actionAccent() : palette.line();
            EXPECT_EQ(edge.rgb(), expected.rgb()) << edge.name().toStdString();
            if (tab->isChecked()) {
                EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 4).rgb(), palette.hoverShade().rgb());
            }
        }
    }
}

} // namespace
