#include "companion-host/PhoneCompanion.h"
#include "model/AgentChat.h"
#include "tests/model/ModelHarness.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace test;

TEST(CoalescedRefresh, MergesRequestsIntoOneSnapshotPerCycle)
{
    ModelHarness h;
    h.start(); // "ready" asks for the first snapshot
    for (int i = 0; i < 10; ++i)
        h.store().scheduleRefresh();
    h.event({{"event", "changed"}});
    // Nothing is shown yet: the first snapshot is read once the events in
    // hand are, not held back for a burst.
    EXPECT_EQ(h.clock().asked, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(0)});
    EXPECT_TRUE(h.requests("snapshot").empty());

    h.answerSnapshots = false;
    h.clock().fire();
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("snapshot") == 1; }));
    // A request while that refresh runs starts a second cycle.
    h.store().scheduleRefresh();
    EXPECT_EQ(h.clock().waiting, 1);
    h.reply("snapshot", data(encode(h.snapshot)));
    h.clock().fire();
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("snapshot") == 1; }));
    EXPECT_EQ(h.requests("snapshot").size(), 2u);

    // Over a snapshot shown, a whole one waits for the burst.
    h.reply("snapshot", data(encode(h.snapshot)));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("snapshot") == 0; }));
    h.store().scheduleRefresh();
    EXPECT_EQ(h.clock().asked.back(), std::chrono::milliseconds(55));
}

// The service writes a change's "changed" before the reply of the write that
// made it; the write's own refresh then shows it, and the refresh the event
// scheduled reads nothing. Whatever the snapshot shown was not asked after
// is read as before.
TEST(CoalescedRefresh, ReadsNoSecondSnapshotForAChangeAlreadyShown)
{
    const struct
    {
        const char *name;
        bool changedBeforeReply; // the write's "changed": before its reply, or after (an older service)
        bool changedElsewhere;   // another "changed" after the write
        bool asked;              // scheduleRefresh() after the write
        bool restarted;          // the service said "ready" again
        std::size_t snapshotsAfterWrite;
    } cases[] = {
        {"changed before the reply", true, false, false, false, 0},
        {"changed after the reply", false, false, false, false, 1},
        {"another change after the write", true, true, false, false, 1},
        {"a refresh asked for", true, false, true, false, 1},
        {"a service started again", true, false, false, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        h.start();
        h.runRefresh();
        h.handlers["update_task"] = [&h, &c](const json::Value &) {
            if (c.changedBeforeReply)
                h.event({{"event", "changed"}});
            return data(json::Value::object());
        };
        ASSERT_FALSE(run(h.store().write<EmptyResponse>(operation::updateTask, {{"id", "t"}})));
        h.settle();
        const std::size_t afterWrite = h.requests("snapshot").size();
        if (!c.changedBeforeReply)
            h.event({{"event", "changed"}});
        if (c.changedElsewhere)
            h.event({{"event", "changed"}});
        if (c.asked)
            h.store().scheduleRefresh();
        if (c.restarted)
            h.event({{"event", "ready"}});
        ASSERT_TRUE(waitUntil([&] { return h.clock().waiting > 0; })) << "no refresh is waiting";
        h.clock().fire();
        h.settle();
        EXPECT_EQ(h.requests("snapshot").size() - afterWrite, c.snapshotsAfterWrite);
    }
}

TEST(CoalescedRefresh, FailsOpeningOnlyForRealErrors)
{
    const struct
    {
        const char *code;
        bool loaded;
        std::optional<std::string> startupError;
    } cases[] = {
        {"SERVICE_CLOSED", false, std::nullopt},
        {"SERVICE_ERROR", false, "Snapshot failed."},
        {"SERVICE_ERROR", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.loaded ? " with a snapshot" : ""));
        ModelHarness h;
        h.start();
        if (c.loaded)
            h.runRefresh();
        const std::string code = c.code;
        h.handlers["snapshot"] = [code](const json::Value &) { return failure(code, "Snapshot failed."); };
        h.store().scheduleRefresh();
        h.runRefresh();
        EXPECT_EQ(h.store().startupError(), c.startupError);
        EXPECT_EQ(h.store().workspace().has_value(), c.loaded);
    }
}

TEST(Refresh, AnOlderReplyNeverReplacesANewerSnapshot)
{
    // Short replies are read as they come; long ones by the service client's
    // worker, whose answers must not let the older one win either.
    for (const std::size_t notes : {std::size_t(10), Service::kOffThreadBytes}) {
        SCOPED_TRACE(notes);
        ModelHarness h;
        h.start();
        h.answerSnapshots = false;
        const Started first(h.model().store().refresh());
        const Started second(h.model().store().refresh());
        ASSERT_TRUE(waitUntil([&] { return h.unanswered("snapshot") == 2; }));

        Workspace older = h.snapshot;
        older.revision = 1;
        older.tasks.front().notes = std::string(notes, 'n');
        Workspace newer = older;
        newer.revision = 2;
        // The service answers the later request first.
        std::vector<json::Value> pending = h.requests("snapshot");
        h.transport().sendLine({{"id", pending[1].at("id")}, {"data", encode(newer)}});
        h.transport().sendLine({{"id", pending[0].at("id")}, {"data", encode(older)}});
        ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
        EXPECT_EQ(h.store().workspace()->revision, 2);
        EXPECT_EQ(h.store().workspace()->tasks.front().notes.size(), notes);
    }
}

TEST(Refresh, ALargeSnapshotReplacedByANewerOneIsLetGoOfWhole)
{
    // Freed on a worker thread: the sanitizers see the whole of it go, and
    // nothing of the new one with it.
    ModelHarness h;
    h.start();
    std::vector<WorkItem> tasks;
    for (int i = 0; i < 1500; ++i)
        tasks.push_back(task("t" + std::to_string(i)));
    h.snapshot = workspace(tasks);
    h.runRefresh();
    ASSERT_EQ(h.store().workspace()->tasks.size(), tasks.size());
    h.snapshot.tasks.pop_back();
    h.snapshot.revision += 1;
    h.store().scheduleRefresh();
    h.runRefresh();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(h.store().workspace()->tasks.size(), tasks.size() - 1);
    EXPECT_EQ(h.store().workspace()->tasks.front().id, "t0");
}

TEST(Refresh, ReconcilesPageSelectionSheetsThemeAndLinks)
{
    ModelHarness h;
    std::vector<pairwell::QuillmereTheme> themes;
    QObject::connect(&h.store(), &WorkspaceStore::themeChanged,
                     [&](pairwell::QuillmereTheme t) { themes.push_back(t); });
    h.model().openTaskLink({.taskId = "gone", .suggestedPrompt = {}, .messageId = {}});
    h.model().openTaskLink({.taskId = "t1", .suggestedPrompt = "Try", .messageId = "m1"});
    h.start();
    h.runRefresh();
    EXPECT_EQ(h.window().page(), WorkspacePage::board("A"));
    EXPECT_EQ(h.window().selection(), "t1");
    EXPECT_EQ(h.window().sheet()->id(), "source:t1:message:m1");
    EXPECT_FALSE(h.window().notice()) << "only the second link is opened";
    ASSERT_TRUE(h.window().linkedPrompt());
    EXPECT_EQ(h.window().linkedPrompt()->suggestedPrompt, "Try");

    h.model().stage(ops::stagedMove(task("t1"), WorkStatus::sent), "Task");
    h.snapshot.tasks.front().deleted = true;
    h.snapshot.agentConnectionReady = false;
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_FALSE(h.window().selection());
    EXPECT_FALSE(h.window().sheet());
    EXPECT_FALSE(h.window().pendingSend());
    EXPECT_EQ(h.window().page(), WorkspacePage::board("A")) << "the project still exists";

    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    h.snapshot.theme = pairwell::QuillmereTheme::graphite;
    h.snapshot.boards = {test::board("B")};
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_EQ(h.window().page(), WorkspacePage::dashboard());
    EXPECT_EQ(h.window().sheet()->id(), "settings");
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_EQ(themes, (std::vector{pairwell::QuillmereTheme::light, pairwell::QuillmereTheme::graphite}));

    h.handlers["snapshot"] = [](const json::Value &) { return data(nullptr); };
    h.window().setPage(WorkspacePage::board("B"));
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_FALSE(h.store().workspace());
    EXPECT_EQ(h.window().page(), WorkspacePage::dashboard());
}

TEST(ServiceEvents, AnnounceChangesAndTrackTheConnection)
{
    ModelHarness h;
    h.start();
    QSignalSpy connectionChanged(&h.store(), &WorkspaceStore::connectionChanged);
    QSignalSpy backupChanged(&h.store(), &WorkspaceStore::backupChanged);
    std::vector<std::string> runChanges;
    QObject::connect(&h.store(), &WorkspaceStore::taskRunChanged,
                     [&](const std::string &taskId) { runChanges.push_back(taskId); });
    const auto runChangesOf = [&](const std::string &taskId) {
        return std::count(runChanges.begin(), runChanges.end(), taskId);
    };
    h.event({{"event", "failed"}, {"error", {{"code", "X"}, {"message", "Gone before opening."}}}});
    EXPECT_EQ(h.store().startupError(), "Gone before opening.");
    h.event({{"event", "ready"}});
    EXPECT_FALSE(h.store().startupError());
    h.runRefresh();
    EXPECT_EQ(connectionChanged.count(), 0) << "a failure to open is not a reconnection";

    h.model().select(h.store().tasks().front());
    h.event({{"event", "failed"}, {"error", {{"message", "Broke."}}}});
    EXPECT_EQ(h.store().workspaceServiceError(), "Broke.");
    EXPECT_FALSE(h.store().startupError());
    h.event({{"event", "ready"}});
    EXPECT_EQ(connectionChanged.count(), 1);
    EXPECT_EQ(runChangesOf("t1"), 1);
    EXPECT_FALSE(h.store().workspaceServiceError());

    h.event({{"event", "task-run"}, {"task", "t9"}, {"sentAt", "soon"}});
    h.event({{"event", "task-run"}, {"task", "t9"}, {"sentAt", 3.5}});
    EXPECT_EQ(runChangesOf("t9"), 2);
    h.event({{"event", "backup-changed"}});
    EXPECT_EQ(backupChanged.count(), 1);
    h.event({{"event", "agent-chat-activity"}, {"name", "trash_task"}, {"title", "Old"}});
    EXPECT_EQ(h.model().agentChat().activity(), std::vector<std::string>{"Moved task to Trash · Old"});
    EXPECT_TRUE(h.model().phoneCompanion().isRunning());
    EXPECT_TRUE(h.model().phoneCompanion().relayAccount()) << "it syncs over the user's relay account";

    // A request the service could not read is that request's failure, not
    // the service's: a notice, and the service stays connected.
    h.event({{"event", "request-failed"},
             {"error", {{"code", "INVALID_ARGUMENT"}, {"message", "A request could not be read."}}}});
    ASSERT_TRUE(h.window().notice());
    EXPECT_EQ(h.window().notice()->message, "A request could not be read.");
    EXPECT_FALSE(h.store().workspaceServiceError());
    EXPECT_FALSE(h.store().startupError());
}

TEST(ServiceEvents, IsolatedProfilesLeaveTheCompanionAndSettingsAlone)
{
    ModelHarness h(false);
    const QByteArray stored = R"({"all":{"sort":"newest"}})";
    h.settings().setValue("BoardOptions", stored);
    h.settings().sync();
    // The same settings file: the main profile reads it...
    EXPECT_EQ(h.secondModel(true)->viewOptions().options().at("all").sort, "newest");
    // ...and an isolated one neither reads it nor writes to it.
    const auto isolated = h.secondModel(false);
    EXPECT_FALSE(isolated->defaults());
    EXPECT_TRUE(isolated->viewOptions().options().empty());
    isolated->window().setPage(WorkspacePage::all());
    isolated->setSort(BoardSort::high);
    EXPECT_EQ(isolated->sort(), BoardSort::high);
    h.settings().sync();
    EXPECT_EQ(h.settings().value("BoardOptions").toByteArray(), stored);

    h.start();
    EXPECT_FALSE(h.model().phoneCompanion().isRunning());
    // Nor is it given the desktop's services a host syncs through.
    EXPECT_FALSE(h.model().phoneCompanion().relayAccount());
    EXPECT_FALSE(h.model().phoneCompanion().relayDatabase());
    EXPECT_FALSE(h.model().phoneCompanion().relayAccountWatcher());
}

TEST(Refresh, AnnouncesOnlyASnapshotThatDiffers)
{
    ModelHarness h;
    h.start();
    h.runRefresh();
    QSignalSpy changed(&h.store(), &WorkspaceStore::workspaceChanged);
    for (int i = 0; i < 2; ++i) {
        h.store().scheduleRefresh();
        h.runRefresh();
    }
    EXPECT_EQ(changed.count(), 0) << "the same snapshot twice";
    h.snapshot.tasks.front().title = "Renamed";
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.store().tasks().front().title, "Renamed");
    // A snapshot that goes away is a change too.
    h.handlers["snapshot"] = [](const json::Value &) { return data(nullptr); };
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace quillmere
