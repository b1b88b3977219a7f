// The agent activity's entries, tabs, snoozes, search and order over one
// fixture snapshot with an injected "now", the snooze end in fixed zones, and
// the dashboard's dates in a few locales.
#include "tests/support/AgentRuns.h"
#include "ui/dashboard/logic/AgentActivity.h"
#include "ui/dashboard/logic/DashboardTexts.h"

#include <gtest/gtest.h>

namespace quillmere::dashboard {
namespace {

using namespace std::chrono;

const Instant kNow = Instant(sys_days(2026y / March / 10) + 12h);

WorkItem task(std::string id, std::string title, std::string board = "web")
{
    WorkItem t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.boardId = std::move(board);
    return t;
}

AgentRun activityRun(std::string id, std::string taskId, std::string state, std::string updatedAt = "",
             Agent agent = Agent::claude)
{
    AgentRun r = test::agentRun(std::move(id), std::move(taskId), std::move(state), agent);
    if (!updatedAt.empty())
        r.updatedAt = std::move(updatedAt);
    return r;
}

AgentRun::Approval approval(std::string id)
{
    AgentRun::Approval a;
    a.id = std::move(id);
    return a;
}

QString project(const std::string &boardId)
{
    return boardId == "web" ? QStringLiteral("Website") : QStringLiteral("Project");
}

std::vector<std::string> ids(const std::vector<ActivityEntry> &entries)
{
    std::vector<std::string> out;
    for (const auto &e : entries)
        out.push_back(e.id());
    return out;
}

TEST(AgentActivity, PhaseOfARunTable)
{
    const struct
    {
        const char *state;
        bool approval;
        bool stopRequested;
        Phase phase;
    } cases[] = {
        {"waiting-input", false, false, Phase::needsYou},
        {"waiting-input", false, true, Phase::settled},
        {"needs-input", false, false, Phase::needsYou},
        {"needs-input", false, true, Phase::working},
        {"review", true, false, Phase::needsYou},
        {"working", true, true, Phase::working},
        {"done", true, true, Phase::settled},
        {"queued", false, false, Phase::working},
        {"starting", false, false, Phase::working},
        {"something-new", false, false, Phase::settled},
    };
    for (const auto &c : cases) {
        AgentRun r = activityRun("r", "t", c.state);
        if (c.approval)
            r.approval = approval("a");
        if (c.stopRequested)
            r.stopRequestedAt = "";
        EXPECT_EQ(phaseOf(r), c.phase) << c.state << " approval " << c.approval << " stop " << c.stopRequested;
    }
    EXPECT_EQ(phaseNamed("Needs you"), Phase::needsYou);
    EXPECT_EQ(phaseNamed("needs you"), std::nullopt);
}

// One snapshot: which run each task shows, which snoozes apply, the tab
// chosen by default, the search and the order.
class AgentActivityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ws.tasks = {task("t1", "Fix the résumé upload"),
                    task("t2", "Ship"),
                    task("t3", "No run"),
                    task("t4", "Snoozed for this approval"),
                    task("t5", "Snoozed for an earlier approval"),
                    task("t6", "Snooze passed"),
                    task("t7", "Busy", "ops"),
                    task("t8", "Busy too", "ops"),
                    task("t9", "Finished")};
        ws.agentRuns = {
            activityRun("r1", "t1", "waiting-input", "2026-03-10T09:00:00Z"),
            activityRun("r2-old", "t2", "done", "2026-03-01T00:00:00Z"),
            activityRun("r2", "t2", "waiting-input", "2026-03-10T08:00:00Z"),
            activityRun("r4", "t4", "review", "2026-03-10T07:00:00Z"),
            activityRun("r5", "t5", "review", "2026-03-10T06:00:00Z"),
            activityRun("r6", "t6", "waiting-input", "2026-03-10T10:00:00Z"),
            activityRun("r7", "t7", "working", "2026-03-10T09:00:00Z", Agent::codex),
            activityRun("r8", "t8", "working", "2026-03-10T09:00:00Z"),
            activityRun("r9", "t9", "done", "garbage"),
        };
        ws.agentRuns[3].approval = approval("a4");
        ws.agentRuns[4].approval = approval("a5-new");
        // t2's assignment names a run the snapshot lacks: the first listed run shows.
        ws.agentAssignments = {{"t2", "gone"}, {"t1", "r1"}};
        ws.agentAttention = std::map<std::string, AgentAttentionPreference>{
            {"t4",
             {.pinned = std::nullopt,
              .snoozeUntil = "2026-03-11T09:00:00Z",
              .snoozedRunId = "r4",
              .snoozedApprovalId = "a4"}},
            {"t5",
             {.pinned = std::nullopt,
              .snoozeUntil = "2026-03-11T09:00:00Z",
              .snoozedRunId = "r5",
              .snoozedApprovalId = "a5-old"}},
            {"t6",
             {.pinned = std::nullopt,
              .snoozeUntil = "2026-03-10T11:59:00Z",
              .snoozedRunId = "r6",
              .snoozedApprovalId = std::nullopt}},
            {"t2",
             {.pinned = true,
              .snoozeUntil = std::nullopt,
              .snoozedRunId = std::nullopt,
              .snoozedApprovalId = std::nullopt}},
        };
        for (const auto &t : ws.tasks)
            tasks.push_back(&t);
        entries = activityEntries(&ws, tasks);
    }

    ActivityContent at(std::optional<Phase> selected, const char *query = "")
    {
        return activity(entries, {.selected = selected, .query = QString::fromUtf8(query)}, kNow, project);
    }

    Workspace ws;
    std::vector<const WorkItem *> tasks;
    std::vector<ActivityEntry> entries;
};

TEST_F(AgentActivityFixture, EntriesTabsSnoozesSearchAndOrder)
{
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"t1", "t2", "t4", "t5", "t6", "t7", "t8", "t9"}));
    EXPECT_EQ(entries[1].run->id, "r2-old") << "the first run listed for the task";
    EXPECT_TRUE(wake(entries[2]).has_value());
    EXPECT_FALSE(wake(entries[3]).has_value()) << "snoozed for an earlier approval";
    EXPECT_TRUE(activityEntries(nullptr, tasks).empty());

    const struct
    {
        const char *why;
        std::optional<Phase> selected;
        const char *query;
        Phase phase;
        std::vector<std::string> list;
        std::vector<std::string> snoozed;
    } cases[] = {
        // t2 shows its finished first run, so it is settled; pinned leads there.
        {"default tab: needs you, the longest waiting first",
         std::nullopt,
         "",
         Phase::needsYou,
         {"t5", "t1", "t6"},
         {"t4"}},
        {"working: the latest update first, ties by id", Phase::working, "", Phase::working, {"t7", "t8"}, {"t4"}},
        {"settled: pinned first, then an unparsable date last",
         Phase::settled,
         "",
         Phase::settled,
         {"t2", "t9"},
         {"t4"}},
        {"diacritics and case ignored", Phase::needsYou, "  RESUME\n", Phase::needsYou, {"t1"}, {}},
        {"the agent's name", Phase::working, "codex", Phase::working, {"t7"}, {}},
        {"the project's name; the snoozed list is kept whatever the tab",
         Phase::working,
         "website",
         Phase::working,
         {},
         {"t4"}},
        {"the key or id", Phase::needsYou, "t6", Phase::needsYou, {"t6"}, {}},
        {"a snoozed entry found by its title", Phase::needsYou, "this approval", Phase::needsYou, {}, {"t4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const ActivityContent content = at(c.selected, c.query);
        EXPECT_EQ(content.phase, c.phase);
        EXPECT_EQ(ids(content.list), c.list);
        EXPECT_EQ(ids(content.snoozed), c.snoozed);
        EXPECT_EQ(content.counts, (std::array<int, 3>{3, 2, 2})) << "counts ignore the query and the snoozed";
    }
    EXPECT_EQ(emptyMessage(Phase::working, true), "No agent tasks match your search.");
    EXPECT_EQ(emptyMessage(Phase::settled, false), "No settled conversations.");
}

TEST_F(AgentActivityFixture, TheDefaultTabFollowsTheGroups)
{
    // Only the snoozed request needs the user: "Working" leads.
    ws.agentRuns[0].state = "done";
    ws.agentRuns[2].state = "done";
    ws.agentRuns[4].approval.reset();
    ws.agentRuns[4].state = "done";
    ws.agentRuns[5].state = "done";
    entries = activityEntries(&ws, tasks);
    EXPECT_EQ(at(std::nullopt).phase, Phase::working);
    ws.agentRuns[6].state = "done";
    ws.agentRuns[7].state = "done";
    entries = activityEntries(&ws, tasks);
    EXPECT_EQ(at(std::nullopt).phase, Phase::settled);
    ws.agentRuns = {ws.agentRuns[3]}; // only t4, snoozed
    entries = activityEntries(&ws, tasks);
    const ActivityContent content = at(std::nullopt);
    EXPECT_EQ(content.phase, Phase::needsYou);
    EXPECT_TRUE(content.list.empty());
    EXPECT_EQ(ids(content.snoozed), std::vector<std::string>{"t4"});
}

TEST(AgentActivitySnooze, TomorrowMorningInAFixedZone)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const auto local = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), berlin);
    };
    const struct
    {
        const char *why;
        QDateTime now;
        const char *expected;
    } cases[] = {
        {"late evening: the next calendar day", local(2026, 3, 10, 23, 30), "2026-03-11T08:00:00Z"},
        {"just after midnight: the next day too", local(2026, 3, 11, 0, 30), "2026-03-12T08:00:00Z"},
        {"into summer time", local(2026, 3, 28, 23, 30), "2026-03-29T07:00:00Z"},
        {"into winter time", local(2026, 10, 24, 22, 0), "2026-10-25T08:00:00Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto morning = tomorrowMorning(c.now, berlin);
        ASSERT_TRUE(morning);
        EXPECT_EQ(snoozeText(*morning), QString::fromUtf8(c.expected));
    }
    // A wall time in the spring gap moves to the first time after it; a
    // repeated one in autumn takes the first of the two.
    EXPECT_EQ(snoozeText(*atWallTime(QDate(2026, 3, 29), QTime(2, 30), berlin)), "2026-03-29T01:00:00Z");
    EXPECT_EQ(snoozeText(*atWallTime(QDate(2026, 10, 25), QTime(2, 30), berlin)), "2026-10-25T00:30:00Z");
    EXPECT_EQ(snoozeText(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0, 750), QTimeZone("Asia/Tokyo"))),
              "2026-03-02T00:00:00Z")
        << "UTC, whole seconds";
}

TEST(DashboardTexts, TheHeaderDayInTheLocaleUpperCasedByItsRules)
{
    const struct
    {
        const char *locale;
        QDate day;
        const char *expected;
    } cases[] = {
        {"en_US", QDate(2026, 12, 15), "TUESDAY, DECEMBER 15"},
        // The locale's own order and punctuation.
        {"de_DE", QDate(2026, 12, 15), "DIENSTAG, 15. DEZEMBER"},
        // Turkish upper-cases i to a dotted İ: a plain toUpper would not.
        {"tr_TR", QDate(2026, 4, 11), "11 NİSAN CUMARTESİ"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(headerDate(c.day, QLocale(QString::fromUtf8(c.locale))), QString::fromUtf8(c.expected)) << c.locale;
}

TEST(DashboardTexts, TheWakeTimeIsNamedWhereItCanBeAndCountedInWholeUnits)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc());
    const struct
    {
        qint64 seconds;
        const char *expected;
    } cases[] = {
        {2 * 3600, "Wakes in 2 hours"},
        {2 * 3600 + 59 * 60, "Wakes in 2 hours"},
        {30 * 60, "Wakes in 30 minutes"},
        {24 * 3600, "Wakes tomorrow"},
        {25 * 3600, "Wakes tomorrow"},
        {3 * 24 * 3600, "Wakes in 3 days"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wakesText(now, now.addSecs(c.seconds), QLocale(QStringLiteral("en_US"))),
                  QString::fromUtf8(c.expected))
            << c.seconds;
}

} // namespace
} // namespace quillmere::dashboard
