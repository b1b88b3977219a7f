// The model on the real service follows changes by reading only what changed
// ("changes_since"), and stays equal to a snapshot read at the same moment.
#include "service/ServiceFailure.h"
#include "tests/support/LiveWorkspace.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/WorkspaceService.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace quillmere {
namespace {

using namespace test;

std::filesystem::path profileOf(const LiveWorkspace &live)
{
    return std::filesystem::path(live.profile.toStdString());
}

std::optional<Workspace> readSnapshot(WorkspaceStore &store)
{
    auto out = std::make_shared<std::optional<Workspace>>();
    const auto error = run([](WorkspaceStore *store, std::shared_ptr<std::optional<Workspace>> out) -> QCoro::Task<> {
        *out = co_await store->call(ops::snapshot());
    }(&store, out));
    EXPECT_FALSE(error);
    return *out;
}

// A write that another writer's change may have overtaken: refused writes
// (a conflict, a task gone) are part of the game, not failures.
bool attempt(WorkspaceStore &store, operation::Name name, json::Value input)
{
    const auto error = run([](WorkspaceStore *store, operation::Name name, json::Value input) -> QCoro::Task<> {
        co_await store->write<EmptyResponse>(name, std::move(input));
    }(&store, name, std::move(input)));
    if (!error)
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &failure) {
        EXPECT_TRUE(failure.rejected) << name.text() << ": " << failure.description();
    } catch (const std::exception &e) {
        ADD_FAILURE() << name.text() << ": " << e.what();
    }
    return false;
}

// An agent's MCP tool call on the local server.
void callTool(const LiveWorkspace &live, const std::string &tool, const json::Value &arguments)
{
    const auto file = workspace::readConnectionFile(profileOf(live));
    ASSERT_TRUE(file && file->port);
    const json::Value body{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", tool}, {"arguments", arguments}}}};
    const auto reply =
        workspace::postToLocalServer(*file->port, file->key, json::write(body), std::chrono::seconds(10));
    EXPECT_EQ(reply.status, 200) << reply.body;
}

// The fields of its own in which a task differs from what it was.
std::vector<TaskField> differing(const WorkItem &a, const WorkItem &b)
{
    using F = TaskField;
    std::vector<TaskField> out;
    const auto check = [&](bool same, TaskField field) {
        if (!same)
            out.push_back(field);
    };
    check(a.taskKey == b.taskKey, F::taskKey);
    check(a.boardId == b.boardId, F::boardId);
    check(a.title == b.title, F::title);
    check(a.notes == b.notes, F::notes);
    check(a.planMarkdown == b.planMarkdown, F::planMarkdown);
    check(a.issueType == b.issueType, F::issueType);
    check(a.status == b.status, F::status);
    check(a.priority == b.priority, F::priority);
    check(a.definitionOfDone == b.definitionOfDone, F::definitionOfDone);
    check(a.dueDate == b.dueDate, F::dueDate);
    check(a.commentCount == b.commentCount, F::commentCount);
    check(a.imageCount == b.imageCount, F::imageCount);
    check(a.position == b.position, F::position);
    check(a.deleted == b.deleted, F::deleted);
    check(a.deletedAt == b.deletedAt, F::deletedAt);
    check(a.archivedAt == b.archivedAt, F::archivedAt);
    check(a.revision == b.revision, F::revision);
    check(a.createdAt == b.createdAt, F::createdAt);
    check(a.updatedAt == b.updatedAt, F::updatedAt);
    check(a.recordedCompletionAt == b.recordedCompletionAt, F::recordedCompletionAt);
    return out;
}

// The ids of `order` that `other` holds too, in their order.
std::vector<std::string> keptOrder(const std::vector<std::string> &order, const std::vector<std::string> &other)
{
    const std::set<std::string> held(other.begin(), other.end());
    std::vector<std::string> out;
    for (const std::string &id : order)
        if (held.contains(id))
            out.push_back(id);
    return out;
}

// What a change announced by the store must name, between the workspace
// before it and after it: every task added (whole), removed, or changed in a
// field of its own (with that field), and a move in the order of all tasks.
// What the board trusts to leave a card alone. Returns whether the change
// named fields rather than whole tasks.
bool expectNamed(const Workspace &before, const Workspace &after, const WorkspaceChange &change)
{
    if (change.whole)
        return false;
    std::map<std::string, const TaskChange *> named;
    for (const TaskChange &t : change.tasks)
        named[t.id] = &t;
    std::map<std::string, const WorkItem *> was;
    for (const WorkItem &t : before.tasks)
        was[t.id] = &t;
    bool fields = false;
    for (const WorkItem &task : after.tasks) {
        const auto it = named.find(task.id);
        const TaskChange *c = it == named.end() ? nullptr : it->second;
        fields = fields || (c && c->fields);
        const auto old = was.find(task.id);
        if (old == was.end()) {
            EXPECT_TRUE(c && !c->fields) << "a new task comes whole: " << task.id;
            continue;
        }
        for (const TaskField field : differing(*old->second, task))
            EXPECT_TRUE(c && c->touches(field)) << task.id << " changed its " << json::textOf(field);
        was.erase(old);
    }
    for (const auto &[id, task] : was)
        EXPECT_TRUE(named.contains(id)) << "a removed task is named: " << id;
    if (keptOrder(before.allTasksOrder, after.allTasksOrder) != keptOrder(after.allTasksOrder, before.allTasksOrder)) {
        EXPECT_TRUE(std::ranges::any_of(change.tasks, [](const TaskChange &t) {
            return t.touches(TaskField::allTasksOrder);
        })) << "the order of all tasks moved";
    }
    return fields;
}

std::vector<const WorkItem *> liveTasks(const WorkspaceStore &store)
{
    std::vector<const WorkItem *> out;
    for (const WorkItem &t : store.tasks())
        if (!t.deleted && !t.archivedAt)
            out.push_back(&t);
    return out;
}

} // namespace

// Three writers, the app, an agent through MCP and another connection to the
// database, make 200 changes in an order a fixed seed picks; after every
// tenth the model, refreshed by its changes alone, equals a snapshot.
TEST(ChangeLogEndToEnd, TheModelEqualsASnapshotAfterWritesFromThreeWriters)
{
    LiveWorkspace live;
    WorkspaceStore &store = live.model->store();
    for (const char *title : {"one", "two", "three", "four"})
        live.createTask(title);
    ASSERT_FALSE(run(store.setConnection(true)));
    const std::string project = store.boards().front().id;
    const std::size_t snapshotsBefore = live.requests->count("snapshot");
    std::optional<Workspace> held = store.workspace();
    int namedFields = 0;
    QObject::connect(&store, &WorkspaceStore::workspaceChanged, &store, [&](const WorkspaceChange &change) {
        if (held && store.workspace())
            namedFields += expectNamed(*held, *store.workspace(), change);
        held = store.workspace();
    });

    std::mt19937 random(20261217);
    const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    const char *const statuses[] = {"To do", "In progress", "Done"};
    const char *const priorities[] = {"None", "Low", "Medium", "High", "Urgent"};
    int written = 0;
    for (int step = 1; step <= 200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto tasks = liveTasks(store);
        if (tasks.empty()) {
            live.createTask("again");
            continue;
        }
        const WorkItem task = *tasks[pick(tasks.size())];
        switch (pick(3)) {
        case 0: // the app
            switch (pick(6)) {
            case 0:
                written += attempt(store, operation::createTask,
                                   {{"boardId", project},
                                    {"title", "new " + std::to_string(step)},
                                    {"notes", ""},
                                    {"status", "To do"},
                                    {"priority", "None"}});
                break;
            case 1:
                written += attempt(
                    store, operation::updateTask,
                    {{"id", task.id}, {"expectedRevision", task.revision}, {"title", "app " + std::to_string(step)}});
                break;
            case 2:
                written +=
                    attempt(store, operation::moveTask,
                            {{"id", task.id}, {"expectedRevision", task.revision}, {"status", statuses[pick(3)]}});
                break;
            case 3:
                written += attempt(store, operation::organizeTask,
                                   {{"id", task.id}, {"destination", pick(2) ? "trash" : "archive"}});
                break;
            case 4: {
                // Out of the archive for good, as Settings empties it.
                for (const WorkItem &t : store.tasks())
                    if (t.archivedAt && !t.deleted) {
                        written += attempt(store, operation::manageArchivedTasks,
                                           {{"taskIds", {t.id}},
                                            {"permanently", true},
                                            {"expectedRevision", store.workspace()->revision}});
                        break;
                    }
                break;
            }
            default:
                written += attempt(store, operation::organizeTask, {{"id", task.id}, {"destination", "active"}});
                for (const WorkItem &t : store.tasks())
                    if (t.deleted || t.archivedAt) {
                        written += attempt(store, operation::organizeTask, {{"id", t.id}, {"destination", "active"}});
                        break;
                    }
                break;
            }
            break;
        case 1: // an agent
            if (pick(3) == 0)
                callTool(live, "create_task", {{"project", project}, {"title", "agent " + std::to_string(step)}});
            else
                callTool(live, "update_task",
                         {{"task", task.id},
                          {"title", "agent " + std::to_string(step)},
                          {"priority", priorities[pick(5)]},
                          {"status", statuses[pick(3)]}});
            ++written;
            break;
        default: { // another connection: no event tells of these
            workspace::Database db =
                workspace::Database::open(workspace::WorkspaceService::databasePath(profileOf(live)));
            if (pick(2)) {
                db.query("UPDATE tasks SET title = ?2 WHERE id = ?1")
                    .bind(task.id, "elsewhere " + std::to_string(step))
                    .run();
            } else {
                // Two tasks trade places in the order of all tasks.
                const WorkItem other = *tasks[pick(tasks.size())];
                const auto orderOf = [&](const std::string &id) {
                    auto &q = db.query("SELECT all_order FROM tasks WHERE id = ?1");
                    q.bind(id);
                    const std::int64_t order = q.step() ? q.integer(0) : 0;
                    q.run();
                    return order;
                };
                const std::int64_t mine = orderOf(task.id);
                const std::int64_t theirs = orderOf(other.id);
                db.exec("BEGIN");
                db.query("UPDATE tasks SET all_order = ?2 WHERE id = ?1").bind(task.id, theirs).run();
                db.query("UPDATE tasks SET all_order = ?2 WHERE id = ?1").bind(other.id, mine).run();
                db.exec("COMMIT");
            }
            ++written;
            break;
        }
        }
        if (step % 10 == 0) {
            ASSERT_FALSE(run(store.refreshChanges()));
            const std::optional<Workspace> snapshot = readSnapshot(store);
            ASSERT_TRUE(snapshot);
            ASSERT_EQ(store.workspace(), snapshot);
        }
    }
    EXPECT_GT(written, 150);
    EXPECT_GT(namedFields, 20) << "most changes name their fields, not whole tasks";
    // The changes did it all: no snapshot was read along the way.
    EXPECT_EQ(live.requests->count("snapshot"), snapshotsBefore + 20) << "only the test's own";
    EXPECT_GE(live.requests->count("changes_since"), 20u);
}

// An app whose mark the log no longer answers (it fell behind the removals
// the log keeps) reads the workspace whole, and tells the user nothing.
TEST(ChangeLogEndToEnd, AMarkTooOldReadsASnapshotQuietly)
{
    LiveWorkspace live;
    WorkspaceStore &store = live.model->store();
    const WorkItem task = live.createTask("one");
    const std::size_t snapshotsBefore = live.requests->count("snapshot");
    {
        workspace::Database db = workspace::Database::open(workspace::WorkspaceService::databasePath(profileOf(live)));
        db.exec("UPDATE change_log SET horizon = revision + 1, revision = revision + 1");
    }
    live.write(operation::updateTask, {{"id", task.id}, {"expectedRevision", task.revision}, {"title", "uno"}});
    ASSERT_NE(live.find(task.id), nullptr);
    EXPECT_EQ(live.find(task.id)->title, "uno");
    // The write's own refresh, and the one its event asked, each read it whole.
    EXPECT_GE(live.requests->count("snapshot"), snapshotsBefore + 1);
    EXPECT_GE(live.requests->count("changes_since"), 1u);
    EXPECT_EQ(store.workspace(), readSnapshot(store));
    EXPECT_FALSE(store.workspaceServiceError());
    EXPECT_FALSE(store.startupError());
}

} // namespace quillmere
