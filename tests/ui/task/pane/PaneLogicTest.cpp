// The work pane's rules and the loading of its Changes and Logs tabs against
// a recording fake service.
#include "tests/ui/task/pane/PaneTestSupport.h"
#include "ui/task/pane/logic/ChangesRules.h"
#include "ui/task/pane/logic/LogsRules.h"
#include "ui/task/pane/logic/TaskChangesLoader.h"
#include "ui/task/pane/logic/TaskLogsLoader.h"
#include "ui/task/pane/logic/TaskScreenSettings.h"
#include "ui/task/pane/logic/WorkPaneRules.h"

#include <gtest/gtest.h>

using quillmere::task::TaskWorkTab;
using quillmere::task::ChangesContent;
using quillmere::task::changesContent;
using quillmere::task::DiffArea;
using quillmere::task::diffArea;
using quillmere::task::fileCount;
using quillmere::task::fileListHeight;
using quillmere::task::keptSelection;
using quillmere::task::LogsContent;
using quillmere::task::logsContent;
using quillmere::task::offeredTabs;
using quillmere::task::PaneContent;
using quillmere::task::paneContent;
using quillmere::task::paneRun;
using quillmere::task::sinceText;
using quillmere::task::TaskChangesLoader;
using quillmere::task::TaskScreenLayout;
using quillmere::task::TaskScreenSettings;
using quillmere::task::taskScreenLayout;
using quillmere::task::TaskLogsLoader;
using quillmere::task::unlistedText;

using namespace quillmere;
using quillmere::task::ChangesContent;
using quillmere::task::changesContent;
using quillmere::task::DiffArea;
using quillmere::task::diffArea;
using quillmere::task::fileListHeight;
using quillmere::task::keptSelection;
using quillmere::task::LogsContent;
using quillmere::task::logsContent;
using quillmere::task::offeredTabs;
using quillmere::task::PaneContent;
using quillmere::task::paneContent;
using quillmere::task::paneRun;
using quillmere::task::sinceText;
using quillmere::task::TaskChangesLoader;
using quillmere::task::TaskLogsLoader;
using namespace quillmere::test;

TEST(WorkPaneRules, ChoosesTheRunAndOffersTheTabs)
{
    using T = TaskWorkTab;
    const std::vector<T> four{T::details, T::changes, T::logs, T::preview};
    const std::vector<T> five{T::details, T::changes, T::logs, T::preview, T::ask};
    const auto with = [](std::vector<AgentRun> runs, std::map<std::string, std::string> assigned,
                         std::optional<bool> ready) {
        Workspace w = workspace({test::task("t1")});
        w.agentRuns = std::move(runs);
        w.agentAssignments = std::move(assigned);
        w.agentConnectionReady = ready;
        return w;
    };
    const struct
    {
        const char *why;
        std::optional<Workspace> snapshot;
        std::optional<std::string> run;
        std::vector<T> tabs;
    } cases[] = {
        {"before the first snapshot", std::nullopt, std::nullopt, four},
        {"the assigned run", with({threadRun("r1", "t1", "done"), threadRun("r2", "t1", "working")}, {{"t1", "r2"}}, true), "r2",
         five},
        {"an assigned id not in the snapshot",
         with({threadRun("r0", "t2", "done"), threadRun("r1", "t1", "done")}, {{"t1", "gone"}}, true), "r1", five},
        {"several runs, none assigned: the first",
         with({threadRun("r1", "t1", "done"), threadRun("r2", "t1", "working")}, {}, false), "r1", four},
        {"no run of the task", with({threadRun("r1", "t2", "working")}, {}, std::nullopt), std::nullopt, four},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const Workspace *w = c.snapshot ? &*c.snapshot : nullptr;
        const AgentRun *chosen = paneRun(w, "t1");
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.run);
        EXPECT_EQ(offeredTabs(w), c.tabs);
    }
}

TEST(WorkPaneRules, ContentIdentityChangesWithTabTaskAndLayoutOnly)
{
    using K = PaneContent::Kind;
    EXPECT_EQ(paneContent(TaskWorkTab::logs, true, "t1").kind, K::logs) << "the layout matters only in Preview";
    EXPECT_EQ(paneContent(TaskWorkTab::logs, true, "t1"), paneContent(TaskWorkTab::logs, false, "t1"));
    const PaneContent docked = paneContent(TaskWorkTab::preview, true, "t1");
    EXPECT_EQ(docked.kind, K::previewWithLogs);
    EXPECT_EQ(docked.logsIdentity, "t1:docked");
    EXPECT_NE(docked.logsIdentity, paneContent(TaskWorkTab::logs, false, "t1").logsIdentity);
    EXPECT_NE(paneContent(TaskWorkTab::preview, false, "t1"), docked);
    EXPECT_NE(paneContent(TaskWorkTab::changes, false, "t1"), paneContent(TaskWorkTab::changes, false, "t2"));
    EXPECT_EQ(paneContent(TaskWorkTab::ask, false, "t1"), paneContent(TaskWorkTab::ask, true, "t2"))
        << "the chat is the same for every task";
}

TEST(ChangesRules, ContentStates)
{
    using K = ChangesContent::Kind;
    const auto result = [](bool repository, std::optional<std::string> folder, std::vector<TaskChangeFile> files) {
        TaskChangesResult r = changesOf(std::move(files));
        r.repository = repository;
        r.folder = std::move(folder);
        return r;
    };
    const struct
    {
        const char *why;
        std::optional<TaskChangesResult> result;
        std::optional<QString> error;
        K kind;
        QString title;
        QString message;
    } cases[] = {
        {"waiting", std::nullopt, std::nullopt, K::loading, {}, {}},
        {"first load failed", std::nullopt, QStringLiteral("The local workspace service disconnected."), K::notice,
         "Changes didn’t load", "The local workspace service disconnected."},
        {"no repository, files listed", result(false, "/tmp/site/", {changedFile("a.txt")}), std::nullopt, K::notice,
         "Changes need a git folder",
         "site isn’t a git repository, so Quillmere can’t compare it with where the agent started."},
        {"no repository, no folder", result(false, std::nullopt, {}), std::nullopt, K::notice,
         "Changes need a git folder", "Choose a working folder for this project to see what the agent changed."},
        {"no changes in /tmp/site/", result(true, "/tmp/site/", {}), std::nullopt, K::summaryWithNotice,
         "No changes yet", "Files the agent edits in site appear here."},
        {"no changes, no folder", result(true, std::nullopt, {}), std::nullopt, K::summaryWithNotice, "No changes yet",
         "Files the agent edits in the working folder appear here."},
        {"files", result(true, "/tmp/site", {changedFile("a.txt")}), std::nullopt, K::files, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const ChangesContent content = changesContent(c.result, c.error);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.notice ? content.notice->title : QString(), c.title);
        EXPECT_EQ(content.notice ? content.notice->message : QString(), c.message);
    }
    EXPECT_EQ(sinceText(std::string("0123456789")), "Since 0123456 · read-only");
    EXPECT_EQ(sinceText(std::string("01234")), "Since 01234 · read-only");
    EXPECT_EQ(sinceText(std::nullopt), "Uncommitted · read-only");

    // Files past the service's cap: in the count, and said under it.
    TaskChangesResult capped = changesOf({changedFile("a.txt")});
    EXPECT_EQ(fileCount(capped), 1);
    EXPECT_EQ(unlistedText(capped), std::nullopt);
    capped.unlisted = 1;
    EXPECT_EQ(unlistedText(capped), "1 more new file isn’t listed.");
    capped.unlisted = 98'999;
    EXPECT_EQ(fileCount(capped), 99'000);
    EXPECT_EQ(unlistedText(capped), "98999 more new files aren’t listed.");
}

TEST(ChangesRules, SelectionAcrossReloadsAndListHeight)
{
    const auto a = changedFile("src/a.js"), b = changedFile("src/b.js"), bin = changedFile("logo.png", true);
    const struct
    {
        const char *why;
        std::optional<std::string> selected;
        std::vector<TaskChangeFile> files;
        std::optional<std::string> kept;
    } cases[] = {
        {"still listed", "src/b.js", {a, b}, "src/b.js"},
        {"gone: the first text file", "gone.js", {bin, b, a}, "src/b.js"},
        {"none yet: the first text file", std::nullopt, {bin, a}, "src/a.js"},
        {"all binary: the first file", std::nullopt, {bin, changedFile("x.bin", true)}, "logo.png"},
        {"a binary one stays selected", "logo.png", {a, bin}, "logo.png"},
        {"no files", "src/a.js", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(keptSelection(c.selected, c.files), c.kept);
    }
    const std::pair<std::size_t, int> heights[] = {{1, 55}, {4, 184}, {5, 227}, {6, 230}, {20, 230}};
    for (const auto &[files, height] : heights)
        EXPECT_EQ(fileListHeight(files), height) << files << " files";
}

TEST(ChangesRules, DiffArea)
{
    const std::string patch = "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-old\n+new\n";
    const auto patches = pairwell::UnifiedDiff::patches(patch);
    using K = DiffArea::Kind;
    const struct
    {
        const char *why;
        std::vector<TaskChangeFile> files;
        bool truncated;
        std::optional<std::string> selected;
        K kind;
        QString message;
    } cases[] = {
        {"no selection", {changedFile("a.txt")}, false, std::nullopt, K::nothing, {}},
        {"selection not listed", {changedFile("a.txt")}, false, "b.txt", K::nothing, {}},
        {"binary",
         {changedFile("a.txt", true)},
         false,
         "a.txt",
         K::notice,
         "Quillmere doesn’t preview binary or very large files."},
        {"its patch", {changedFile("a.txt")}, true, "a.txt", K::patch, {}},
        {"no patch, whole diff", {changedFile("b.txt")}, false, "b.txt", K::notice, "No line changes for this file."},
        {"no patch, diff cut",
         {changedFile("b.txt")},
         true,
         "b.txt",
         K::notice,
         "This diff is too large to show here. Open the folder in your editor to read it."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        TaskChangesResult result = changesOf(c.files, patch);
        result.truncated = c.truncated;
        const DiffArea area = diffArea(result, patches, c.selected);
        EXPECT_EQ(area.kind, c.kind);
        EXPECT_EQ(area.notice ? area.notice->message : QString(), c.message);
        if (c.kind == K::patch) {
            ASSERT_TRUE(area.patch);
            EXPECT_EQ(*area.patch, patch);
        }
    }

    // Two names that show alike (a byte that is no UTF-8): each selection,
    // by its key, shows its own patch.
    TaskChangeFile ff = changedFile("x\uFFFD.txt"), fe = ff;
    ff.pathBytes = "x\xff.txt";
    fe.pathBytes = "x\xfe.txt";
    const std::string both = "diff --git \"a/x\\377.txt\" \"b/x\\377.txt\"\n+++ \"b/x\\377.txt\"\n@@ -0,0 +1 @@\n+ff\n"
                             "diff --git \"a/x\\376.txt\" \"b/x\\376.txt\"\n+++ \"b/x\\376.txt\"\n@@ -0,0 +1 @@\n+fe\n";
    const auto split = pairwell::UnifiedDiff::patches(both);
    const TaskChangesResult alike = changesOf({ff, fe}, both);
    EXPECT_EQ(keptSelection(std::nullopt, alike.files), ff.key());
    EXPECT_EQ(keptSelection(fe.key(), alike.files), fe.key());
    for (const auto &[file, line] : {std::pair{ff, "+ff"}, std::pair{fe, "+fe"}}) {
        const DiffArea area = diffArea(alike, split, file.key());
        ASSERT_EQ(area.kind, K::patch);
        EXPECT_NE(area.patch->find(line), std::string::npos) << *area.patch;
    }
}

class PaneLoading : public ::testing::Test
{
protected:
    void SetUp() override { h.start(); }
    static json::Value changes(const TaskChangesResult &r) { return data(encode(r)); }
    static json::Value logs(const TaskLogsResult &r) { return data(encode(r)); }

    ModelHarness h;
};

TEST_F(PaneLoading, AFailedChangesReloadKeepsWhatShowsAndASupersededLoadClearsLoading)
{
    TaskChangesLoader loader(h.model(), "t1", std::nullopt);
    EXPECT_TRUE(loader.loading());
    h.reply(kChanges, failure("BUSY", "Try later."));
    ASSERT_TRUE(waitUntil([&] { return !loader.loading(); }));
    EXPECT_EQ(loader.error(), QStringLiteral("Try later.")) << "the first load's failure shows";

    runEvent(h, "t1");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kChanges) == 1; }));
    const TaskChangesResult first = changesOf({changedFile("a.txt"), changedFile("b.txt")});
    h.reply(kChanges, changes(first));
    ASSERT_TRUE(waitUntil([&] { return loader.result().has_value(); }));
    EXPECT_FALSE(loader.error());
    loader.select("b.txt");

    // Two run events: the first load is superseded by the second.
    runEvent(h, "t1");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kChanges) == 1; }));
    runEvent(h, "t1");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kChanges) == 2; }));
    h.reply(kChanges, changes(changesOf({changedFile("stale.txt")})));
    ASSERT_TRUE(waitUntil([&] { return !loader.loading(); })) << "a superseded load still clears loading";
    EXPECT_EQ(loader.result(), first) << "its reply is dropped";
    h.reply(kChanges, failure("BUSY", "Try later."));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kChanges) == 0; }));
    flushEvents();
    EXPECT_EQ(loader.result(), first) << "a failed reload leaves the last good reply";
    EXPECT_FALSE(loader.error());
    EXPECT_EQ(loader.selected(), "b.txt");

    // A run event of another task loads nothing; the refresh runs beside a
    // keyed load and both replies land.
    runEvent(h, "t2");
    flushEvents();
    EXPECT_EQ(h.unanswered(kChanges), 0u);
    loader.setRun("r7");
    loader.refresh();
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kChanges) == 2; }));
    h.reply(kChanges, changes(changesOf({changedFile("c.txt")})));
    ASSERT_TRUE(waitUntil([&] { return loader.result()->files.front().path == "c.txt"; }));
    EXPECT_EQ(loader.selected(), "c.txt") << "b.txt is gone: the first text file";
    h.reply(kChanges, changes(changesOf({changedFile("d.txt")})));
    ASSERT_TRUE(waitUntil([&] { return loader.result()->files.front().path == "d.txt"; }));
}

TEST_F(PaneLoading, LogsPollOnlyAnActiveRunWithALogFileAndStopWhenTheKeyChanges)
{
    const struct
    {
        const char *state;
        bool active;
    } states[] = {{"queued", true},      {"starting", true}, {"working", true},
                  {"needs-input", true}, {"done", false},    {"failed", false}};
    for (const auto &s : states)
        for (const bool withLog : {true, false}) {
            SCOPED_TRACE(std::string(s.state) + (withLog ? " with a log file" : " without one"));
            auto clock = std::make_shared<FakePollTimer::State>();
            TaskLogsLoader loader(h.model(), "t1", threadRun("r1", "t1", s.state), std::make_unique<FakePollTimer>(clock));
            h.reply(kLogs, logs(logsOf({}, withLog)));
            ASSERT_TRUE(waitUntil([&] { return loader.result().has_value(); }));
            const bool polls = s.active && withLog;
            EXPECT_EQ(clock->armed, polls ? 1 : 0);
            if (!polls)
                continue;
            EXPECT_EQ(clock->delay, std::chrono::milliseconds(3000));
            EXPECT_EQ(h.unanswered(kLogs), 0u) << "armed only after the reply";
            ASSERT_TRUE(FakePollTimer::fire(*clock));
            ASSERT_TRUE(waitUntil([&] { return h.unanswered(kLogs) == 1; }));
            // A failed poll keeps polling on the last good reply.
            h.reply(kLogs, failure("BUSY", "Try later."));
            ASSERT_TRUE(waitUntil([&] { return clock->armed == 2; }));
            EXPECT_EQ(loader.result(), logsOf({}, true));

            // The run stops being active: one load, and no wait after it.
            loader.setRun(threadRun("r1", "t1", "done"));
            EXPECT_FALSE(FakePollTimer::fire(*clock)) << "the armed wait is dropped";
            ASSERT_TRUE(waitUntil([&] { return h.unanswered(kLogs) == 1; }));
            h.reply(kLogs, logs(logsOf({}, true)));
            ASSERT_TRUE(waitUntil([&] { return h.unanswered(kLogs) == 0; }));
            flushEvents();
            EXPECT_EQ(clock->armed, 2);
            loader.setRun(threadRun("r1", "t1", "failed"));
            flushEvents();
            EXPECT_EQ(h.unanswered(kLogs), 0u) << "inactive to inactive is the same key";
        }
}

TEST_F(PaneLoading, ARunEventRestartsTheLogsAndDropsTheOlderReply)
{
    auto clock = std::make_shared<FakePollTimer::State>();
    TaskLogsLoader loader(h.model(), "t1", threadRun("r1", "t1", "working"), std::make_unique<FakePollTimer>(clock));
    h.reply(kLogs, failure("BUSY", "Try later."));
    ASSERT_TRUE(waitUntil([&] { return loader.error().has_value(); }));
    EXPECT_EQ(clock->armed, 0) << "nothing to poll on";
    runEvent(h, "t1");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kLogs) == 1; }));
    runEvent(h, "t1");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered(kLogs) == 2; }));
    h.reply(kLogs, logs(logsOf({outputEntry("npm test", "stale", "1")}, true)));
    h.reply(kLogs, logs(logsOf({outputEntry("npm test", "fresh", "1")}, true)));
    ASSERT_TRUE(waitUntil([&] { return loader.result().has_value(); }));
    flushEvents();
    EXPECT_EQ(loader.result()->output.front().text, "fresh");
    EXPECT_FALSE(loader.error());
    EXPECT_EQ(clock->armed, 1) << "the superseded reply arms nothing";
}

TEST(LogsRules, Content)
{
    using K = LogsContent::Kind;
    EXPECT_EQ(logsContent(std::nullopt, std::nullopt).kind, K::loading);
    const LogsContent failed = logsContent(std::nullopt, QStringLiteral("Gone."));
    EXPECT_EQ(failed.notice->title, "Logs didn’t load");
    EXPECT_EQ(failed.notice->message, "Gone.");
    EXPECT_EQ(logsContent(logsOf({}, false), std::nullopt).notice->title, "No logs yet");
    EXPECT_EQ(logsContent(logsOf({}, true), std::nullopt).kind, K::blocks);
    EXPECT_EQ(logsContent(logsOf({outputEntry("ls", "", "1")}, false), std::nullopt).kind, K::blocks);
}

TEST(TaskScreenLayout, PaneWidthAndTaskList)
{
    const struct
    {
        int width;
        bool shows;
        TaskWorkTab tab;
        TaskScreenLayout expected;
    } cases[] = {
        {1300, true, TaskWorkTab::details, {.paneWidth = 390, .showsTaskList = true}},
        {1300, true, TaskWorkTab::changes, {.paneWidth = 520, .showsTaskList = false}},
        {2000, true, TaskWorkTab::logs, {.paneWidth = 640, .showsTaskList = true}},
        {900, true, TaskWorkTab::logs, {.paneWidth = 410, .showsTaskList = false}},
        {900, false, TaskWorkTab::logs, {.paneWidth = 410, .showsTaskList = true}},
        // The list needs 844 beside the pane's exact 40 %: 1,406 − 562.4 falls short.
        {1406, true, TaskWorkTab::changes, {.paneWidth = 562, .showsTaskList = false}},
        {1407, true, TaskWorkTab::changes, {.paneWidth = 563, .showsTaskList = true}},
        {1233, true, TaskWorkTab::details, {.paneWidth = 390, .showsTaskList = false}},
        {1234, true, TaskWorkTab::details, {.paneWidth = 390, .showsTaskList = true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(taskScreenLayout(c.width, c.shows, c.tab), c.expected) << c.width;

    TaskScreenSettings s;
    s.toggle(TaskWorkTab::logs);
    EXPECT_TRUE(s.showsInspector);
    s.toggle(TaskWorkTab::details);
    EXPECT_EQ(s.tab, TaskWorkTab::details);
    EXPECT_TRUE(s.showsInspector);
    s.toggle(TaskWorkTab::details);
    EXPECT_FALSE(s.showsInspector);
}
