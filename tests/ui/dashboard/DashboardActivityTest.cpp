// The agent activity panel on a fake service: rows, the show-all button,
// the snoozed section, the search field, the attention writes and the
// minute clock.

#include "tests/support/AgentRuns.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/dashboard/DashboardAgentActivity.h"
#include "ui/theme/IconButton.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quillmere;
using namespace quillmere::test;
using quillmere::dashboard::ActivityRow;
using quillmere::dashboard::DashboardAgentActivity;
using quillmere::dashboard::MinuteClock;
using quillmere::dashboard::Phase;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc());

AgentRun updatedRun(std::string id, std::string taskId, std::string state, Agent agent = Agent::claude)
{
    AgentRun r = agentRun(std::move(id), std::move(taskId), std::move(state), agent);
    r.updatedAt = "2026-03-02T07:00:00.000Z";
    return r;
}

// `waiting` runs that wait for the user, one working, and one snoozed for
// two hours from kNow.
Workspace activityWorkspace(int waiting)
{
    std::vector<WorkItem> tasks;
    std::vector<AgentRun> runs;
    for (int i = 0; i < waiting; ++i) {
        const std::string id = "w" + std::to_string(i);
        tasks.push_back(test::task(id, "Waiting " + std::to_string(i)));
        runs.push_back(updatedRun("r" + id, id, "waiting-input"));
    }
    tasks.push_back(test::task("busy", "Busy"));
    runs.push_back(updatedRun("rbusy", "busy", "working", Agent::codex));
    WorkItem asleep = test::task("zz", "Asleep");
    asleep.taskKey = "QM-9";
    tasks.push_back(asleep);
    AgentRun approval = updatedRun("rzz", "zz", "working");
    approval.approval = AgentRun::Approval{};
    approval.approval->id = "ap1";
    runs.push_back(approval);
    Workspace w = workspace(std::move(tasks));
    w.agentRuns = std::move(runs);
    w.agentAttention = std::map<std::string, AgentAttentionPreference>{
        {"zz", AgentAttentionPreference{.pinned = std::nullopt,
                                        .snoozeUntil = "2026-03-02T10:00:00Z",
                                        .snoozedRunId = "rzz",
                                        .snoozedApprovalId = "ap1"}}};
    return w;
}

json::Value lastAttention(FakeTransport &fake)
{
    json::Value found;
    for (const auto &request : fake.held)
        if (request["name"] == "native_set_agent_attention")
            found = request;
    return found;
}

} // namespace

TEST(DashboardActivity, FiveRowsShowAndASixthWaitsBehindShowAll)
{
    for (const auto &[waiting, shown, button] :
         std::vector<std::tuple<int, std::size_t, const char *>>{{5, 5, ""}, {6, 5, "Show all 6"}}) {
        FakeWorkspace live(activityWorkspace(waiting));
        DashboardAgentActivity panel(*live.model, "");
        panel.setNow([] { return kNow; });
        EXPECT_FALSE(panel.isHidden());
        EXPECT_EQ(panel.content().phase, Phase::needsYou);
        EXPECT_EQ(panel.rows().size(), shown) << waiting;
        EXPECT_EQ(panel.showAllButton()->isHidden(), std::string(button).empty()) << waiting;
        if (!std::string(button).empty()) {
            EXPECT_EQ(panel.showAllButton()->text(), QString::fromUtf8(button));
            panel.showAllButton()->click();
            EXPECT_EQ(panel.rows().size(), 6u);
            EXPECT_EQ(panel.showAllButton()->text(), QStringLiteral("Show less"));
            panel.tabs()[0]->click(); // a tab folds the list again
            EXPECT_EQ(panel.rows().size(), 5u);
        }
        EXPECT_EQ(panel.tabs()[0]->text(), QStringLiteral("Needs you ") + QString::number(waiting));
        EXPECT_EQ(panel.tabs()[1]->text(), QStringLiteral("Working 1"));
        EXPECT_TRUE(panel.rows().front()->hasAccentBar());
        // The row's open button tells a screen reader what it does, not
        // only a pointer resting on it.
        auto *open = panel.rows().front()->findChild<QAbstractButton *>(QStringLiteral("activityOpen"));
        ASSERT_NE(open, nullptr);
        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(open);
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(described->text(QAccessible::Description), QStringLiteral("Opens the task conversation"));
        const QString name = described->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(QStringLiteral("Open ")) && name.contains(QStringLiteral("Waiting "))) << name.toStdString();
    }
}

TEST(DashboardActivity, TheSnoozedSectionShowsOnlyUnderNeedsYouWithItsWakeTime)
{
    FakeWorkspace live(activityWorkspace(1));
    DashboardAgentActivity panel(*live.model, "");
    panel.setNow([] { return kNow; });
    EXPECT_FALSE(panel.snoozedButton()->isHidden());
    EXPECT_EQ(panel.snoozedButton()->text(), QStringLiteral("Snoozed 1"));
    EXPECT_TRUE(panel.snoozedRows().empty());
    panel.snoozedButton()->click();
    ASSERT_EQ(panel.snoozedRows().size(), 1u);
    ActivityRow *asleep = panel.snoozedRows().front();
    EXPECT_FALSE(asleep->hasAccentBar());
    EXPECT_EQ(asleep->actionsButton(), nullptr);
    EXPECT_EQ(asleep->wakesText(), QStringLiteral("Wakes in 2 hours"));

    panel.select(Phase::working);
    EXPECT_TRUE(panel.snoozedButton()->isHidden());
    EXPECT_TRUE(panel.snoozedRows().empty());
    ASSERT_EQ(panel.rows().size(), 1u);
    EXPECT_FALSE(panel.rows().front()->hasAccentBar());

    // Past its end the snooze no longer applies: the entry is back in the list.
    panel.select(Phase::needsYou);
    panel.setNow([] { return kNow.addSecs(3 * 3600); });
    EXPECT_TRUE(panel.snoozedButton()->isHidden());
    EXPECT_EQ(panel.rows().size(), 2u);
}

TEST(DashboardActivity, TheSearchFieldNarrowsTheListWhileTheTabCountsStay)
{
    FakeWorkspace live(activityWorkspace(3));
    DashboardAgentActivity panel(*live.model, "");
    panel.setNow([] { return kNow; });
    panel.resize(700, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.activateWindow();
    const auto rowIds = [&] {
        std::vector<std::string> ids;
        for (ActivityRow *row : panel.rows())
            ids.push_back(row->entry().id());
        return ids;
    };
    const auto tabTexts = [&] {
        QStringList texts;
        for (QPushButton *tab : panel.tabs())
            texts << tab->text();
        return texts;
    };
    const QStringList counts = tabTexts();
    EXPECT_EQ(counts.mid(0, 2), (QStringList{"Needs you 3", "Working 1"}));
    EXPECT_TRUE(panel.searchField()->isHidden());
    EXPECT_EQ(panel.searchButton()->accessibleName(), QStringLiteral("Search agent tasks"));

    // The button opens the field with the keyboard in it.
    QTest::mouseClick(panel.searchButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.searchField()->isHidden());
    EXPECT_TRUE(waitUntil([&] { return panel.searchField()->hasFocus(); }));
    EXPECT_EQ(panel.searchButton()->accessibleName(), QStringLiteral("Clear agent task search"));
    EXPECT_EQ(panel.searchButton()->symbol(), QStringLiteral("xmark"));
    QTest::keyClicks(panel.searchField(), QStringLiteral("WAITING 1"));
    EXPECT_EQ(rowIds(), std::vector<std::string>{"w1"});
    EXPECT_EQ(tabTexts(), counts);

    // Escape drops the query with the field.
    QTest::keyClick(panel.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(panel.searching());
    EXPECT_TRUE(panel.searchField()->isHidden());
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    EXPECT_EQ(panel.rows().size(), 3u);
    EXPECT_EQ(panel.searchButton()->accessibleName(), QStringLiteral("Search agent tasks"));

    // A query that matches nothing here, then the button clears it.
    QTest::mouseClick(panel.searchButton(), Qt::LeftButton);
    QTest::keyClicks(panel.searchField(), QStringLiteral("codex"));
    EXPECT_TRUE(panel.rows().empty());
    EXPECT_EQ(tabTexts(), counts);
    QTest::mouseClick(panel.searchButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.searching());
    EXPECT_EQ(panel.rows().size(), 3u);
    // Opened again, the field starts empty.
    QTest::mouseClick(panel.searchButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
}

TEST(DashboardActivity, EachActionWritesOnlyItsOwnKeys)
{
    Workspace snapshot = activityWorkspace(1);
    snapshot.agentRuns[0].approval = AgentRun::Approval{};
    snapshot.agentRuns[0].approval->id = "ap7";
    FakeWorkspace live(snapshot);
    DashboardAgentActivity panel(*live.model, "");
    panel.setNow([] { return kNow; });
    panel.show();
    ASSERT_FALSE(panel.rows().empty());

    const auto entryOf = [&](const std::string &id) {
        for (const auto &entry : panel.content().list)
            if (entry.id() == id)
                return entry;
        for (const auto &entry : panel.content().snoozed)
            if (entry.id() == id)
                return entry;
        ADD_FAILURE() << id;
        return panel.content().list.front();
    };
    struct Case
    {
        const char *name;
        std::function<void()> act;
        json::Value input;
    };
    const std::vector<Case> cases{
        {"pin", [&] { panel.pin(entryOf("w0"), true); }, {{"taskId", "w0"}, {"pinned", true}}},
        {"unpin", [&] { panel.pin(entryOf("w0"), false); }, {{"taskId", "w0"}, {"pinned", false}}},
        {"snooze with approval", [&] { panel.snoozeForAnHour(entryOf("w0")); },
         {{"taskId", "w0"}, {"snoozeUntil", "2026-03-02T09:00:00Z"}, {"runId", "rw0"}, {"approvalId", "ap7"}}},
        {"wake", [&] { panel.wakeNow(entryOf("zz")); }, {{"taskId", "zz"}, {"snoozeUntil", nullptr}}},
    };
    for (const Case &c : cases) {
        const std::size_t before = live.fake->held.size();
        c.act();
        ASSERT_TRUE(waitUntil([&] { return live.fake->held.size() > before; })) << c.name;
        const json::Value sent = lastAttention(*live.fake);
        EXPECT_EQ(sent["input"], c.input) << c.name;
        live.fake->reply(sent, json::Value::object());
    }

    // Without an approval the snooze says so with null.
    snapshot.agentRuns[0].approval.reset();
    snapshot.revision = 5;
    live.fake->snapshot = snapshot;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !panel.content().list.empty() && !panel.content().list.front().run->approval; }));
    panel.snoozeForAnHour(entryOf("w0"));
    ASSERT_TRUE(waitUntil([&] { return lastAttention(*live.fake)["input"].contains("approvalId")
                                       && lastAttention(*live.fake)["input"]["approvalId"].is_null(); }));
    EXPECT_EQ(panel.selected(), Phase::needsYou);
}

TEST(DashboardActivity, ThePopoverOffersSnoozesOnlyForARequestAndOneAtATime)
{
    FakeWorkspace live(activityWorkspace(1));
    DashboardAgentActivity panel(*live.model, "");
    panel.setNow([] { return kNow; });
    panel.show();
    ActivityRow *waiting = panel.rows().front();
    ASSERT_NE(waiting->actionsButton(), nullptr);
    EXPECT_EQ(waiting->actionsButton()->toolTip(), QStringLiteral("Agent activity actions for Waiting 0"));
    waiting->actionsButton()->click();
    EXPECT_EQ(panel.editing(), std::optional<std::string>("w0"));
    EXPECT_EQ(waiting->actionTitles(), (QStringList{"Pin", "Snooze for 1 hour", "Snooze until tomorrow"}));

    panel.select(Phase::working);
    ActivityRow *busy = panel.rows().front();
    busy->actionsButton()->click();
    EXPECT_EQ(panel.editing(), std::optional<std::string>("busy"));
    EXPECT_EQ(busy->actionTitles(), QStringList{"Pin"});
    busy->closePopover();
    EXPECT_EQ(panel.editing(), std::nullopt);
}

TEST(DashboardActivity, AFailedWriteShowsTheNoticeAndSkipsTheRefresh)
{
    Workspace snapshot = activityWorkspace(1);
    FakeWorkspace live(snapshot);
    DashboardAgentActivity panel(*live.model, "");
    panel.setNow([] { return kNow; });
    snapshot.tasks[0].title = "Changed meanwhile";
    snapshot.revision = 9;
    live.fake->snapshot = snapshot;
    panel.pin(panel.content().list.front(), true);
    ASSERT_TRUE(waitUntil([&] { return !lastAttention(*live.fake).is_null(); }));
    live.fake->sendLine({{"id", lastAttention(*live.fake)["id"]},
                         {"error", {{"code", "SERVICE_CLOSED"}, {"message", "The service stopped."}}}});
    ASSERT_TRUE(waitUntil([&] { return live.model->window().notice().has_value(); }));
    // A refresh would be asked and answered (the fake answers at once) within a few turns.
    ASSERT_TRUE(processEventsPast(0, 5));
    EXPECT_EQ(live.model->store().workspace()->tasks[0].title, "Waiting 0");

    // A write that succeeds brings the new snapshot.
    panel.pin(panel.content().list.front(), true);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_set_agent_attention") == 2; }));
    live.fake->reply(lastAttention(*live.fake), json::Value::object());
    EXPECT_TRUE(waitUntil([&] { return live.model->store().workspace()->tasks[0].title == "Changed meanwhile"; }));
}

TEST(DashboardActivity, NothingShowsWithoutARun)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    QWidget page;
    auto *panel = new DashboardAgentActivity(*live.model, "", &page);
    page.show();
    EXPECT_TRUE(panel->isHidden());
}

TEST(DashboardActivity, TheMinuteClockAimsAtTheNextBoundaryAndCatchesUpAfterSleep)
{
    for (const auto &[time, wait] : std::vector<std::pair<QTime, int>>{
             {QTime(8, 0, 0), 60000}, {QTime(8, 0, 59, 999), 1}, {QTime(8, 0, 30, 250), 29750}})
        EXPECT_EQ(MinuteClock::msecsToNextMinute(QDateTime(QDate(2026, 3, 2), time, QTimeZone::utc())), wait);
    MinuteClock clock;
    EXPECT_LE(clock.remaining(), 60000);
    QSignalSpy ticks(&clock, &MinuteClock::tick);
    clock.sleepChanged(true);
    EXPECT_EQ(ticks.count(), 0);
    clock.sleepChanged(false);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_GT(clock.remaining(), 0);
}
