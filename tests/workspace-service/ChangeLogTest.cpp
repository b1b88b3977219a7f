// The change log on the real quillmere-service: which tasks and fields it names
// for a change, whoever made it, and what "changes_since" answers for a mark.
#include "pairwell/json/Json.h"
#include "service/records/Workspace.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/WorkspaceService.h"

#include <algorithm>
#include <chrono>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

namespace {

class ChangeLogTest : public ServiceProcessTest
{
};

// The next "changed" the service writes, whole.
Value nextChanged(ServiceProcess &p)
{
    p.events.clear();
    p.eventLines.clear();
    if (!p.waitForEvent("changed"))
        return "no event";
    for (const Value &line : p.eventLines)
        if (line["event"] == "changed")
            return line;
    return "no event";
}

const Value kChanged{{"event", "changed"}};

quillmere::WorkspaceChanges changesSince(ServiceProcess &p, const quillmere::ChangeMark &mark)
{
    return pairwell::json::decodeAs<quillmere::WorkspaceChanges>(
        p.call("changes_since", {{"log", mark.log}, {"revision", mark.revision}})["data"]);
}

quillmere::ChangeMark markNow(ServiceProcess &p)
{
    return pairwell::json::decodeAs<quillmere::ChangeMark>(p.call("snapshot")["data"]["changes"]);
}

using quillmere::TaskChange;
using quillmere::TaskField;

// What each change wrote of its task's own: the revision and the time of the
// last change, which every write moves, left out.
std::vector<TaskChange> contentOf(std::vector<TaskChange> changes)
{
    for (TaskChange &change : changes)
        if (change.fields)
            std::erase_if(*change.fields,
                          [](TaskField f) { return f == TaskField::revision || f == TaskField::updatedAt; });
    return changes;
}

TaskChange wrote(const std::string &id, std::vector<TaskField> fields)
{
    return {.id = id, .fields = std::move(fields)};
}

TaskChange whole(const std::string &id)
{
    return {.id = id, .fields = std::nullopt};
}

} // namespace

namespace quillmere {
void PrintTo(const TaskChange &change, std::ostream *out)
{
    *out << change.id << ":";
    if (!change.fields)
        *out << " whole";
    else
        for (const TaskField field : *change.fields)
            *out << " " << json::textOf(field);
}
} // namespace quillmere

// Whoever changes a task, the app, the phone or an agent through MCP, the
// change log names it with the fields the change wrote, or whole when the
// task is new; the "changed" that tells of it carries nothing more.
TEST_F(ChangeLogTest, AChangeNamesItsTasksAndFieldsWhoeverMakesIt)
{
    ServiceProcess p(profile);
    const std::string board =
        p.call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
    quillmere::ChangeMark mark = markNow(p);
    // What the log names after the mark, which then moves on.
    const auto named = [&] {
        quillmere::WorkspaceChanges changes = changesSince(p, mark);
        mark = changes.changes;
        return changes.taskChanges;
    };

    p.send("1", "create_task", newTask(board, "A", "mac:1"));
    EXPECT_EQ(nextChanged(p), kChanged);
    const Value a = p.reply()["data"]["task"];
    const std::string id = a["id"];
    EXPECT_EQ(named(), std::vector{whole(id)});

    p.send("2", "update_task", {{"id", id}, {"expectedRevision", a["revision"]}, {"title", "B"}, {"priority", "High"}});
    EXPECT_EQ(nextChanged(p), kChanged);
    EXPECT_EQ(p.reply()["data"]["task"]["title"], "B");
    EXPECT_EQ(contentOf(named()), std::vector{wrote(id, {TaskField::title, TaskField::priority})});

    // As the phone organizes a task.
    p.send("3", "companion_organize_task", {{"id", id}, {"destination", "trash"}, {"requestKey", "phone:1"}});
    EXPECT_EQ(nextChanged(p), kChanged);
    EXPECT_TRUE(p.reply()["error"].is_null());
    EXPECT_EQ(contentOf(named()), std::vector{wrote(id, {TaskField::deleted, TaskField::deletedAt})});

    // An agent's tool, over the local MCP server.
    p.send("4", "create_task", newTask(board, "C", "mac:2"));
    nextChanged(p);
    const std::string other = p.reply()["data"]["task"]["id"];
    named();
    EXPECT_TRUE(p.call("set_connection", {{"enabled", true}})["error"].is_null());
    const auto file = readConnectionFile(profile);
    ASSERT_TRUE(file && file->port);
    const auto post = [&](const Value &body) {
        return postToLocalServer(*file->port, file->key, pairwell::json::write(body), std::chrono::seconds(10));
    };
    post({{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Value::object()}}}});
    const HttpReply edited =
        post({{"jsonrpc", "2.0"},
              {"id", 2},
              {"method", "tools/call"},
              {"params", {{"name", "update_task"}, {"arguments", {{"task", other}, {"title", "D"}}}}}});
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(nextChanged(p), kChanged);
    EXPECT_EQ(contentOf(named()), std::vector{wrote(other, {TaskField::title})});

    // A new project touches no task.
    p.send("5", "create_board", {{"name", "Garden"}, {"requestKey", "mac:3"}});
    EXPECT_EQ(nextChanged(p), kChanged);
    EXPECT_TRUE(p.reply()["error"].is_null());
    EXPECT_TRUE(named().empty());
}

// What "changes_since" answers for the mark of a snapshot: the tasks written
// after it, in the order of all tasks; their places only when the order
// moved; the tasks removed; and "stale" for a mark the log cannot answer.
TEST_F(ChangeLogTest, ChangesSinceAMarkAreWhatCameAfterIt)
{
    ServiceProcess p(profile);
    const std::string board =
        p.call("create_board", {{"name", "Home"}, {"requestKey", "mac:b"}})["data"]["board"]["id"];
    std::vector<Value> made;
    for (const char *title : {"A", "B", "C"})
        made.push_back(p.call("create_task", newTask(board, title, std::string("mac:") + title))["data"]["task"]);
    const auto snapshot = [&] { return pairwell::json::decodeAs<quillmere::Workspace>(p.call("snapshot")["data"]); };
    const auto changesSince = [&](const quillmere::ChangeMark &mark) {
        return pairwell::json::decodeAs<quillmere::WorkspaceChanges>(
            p.call("changes_since", {{"log", mark.log}, {"revision", mark.revision}})["data"]);
    };
    const quillmere::Workspace before = snapshot();
    ASSERT_TRUE(before.changes);

    // Nothing since: no task, no order, the same mark.
    quillmere::WorkspaceChanges none = changesSince(*before.changes);
    EXPECT_FALSE(none.stale);
    EXPECT_EQ(none.changes, *before.changes);
    EXPECT_TRUE(none.tasks.empty());
    EXPECT_FALSE(none.placedAfter);

    // A title: that task alone, the order left out.
    const std::string b = made[1]["id"];
    p.call("update_task", {{"id", b}, {"expectedRevision", made[1]["revision"]}, {"title", "Bee"}});
    quillmere::WorkspaceChanges titled = changesSince(*before.changes);
    ASSERT_EQ(titled.tasks.size(), 1u);
    EXPECT_EQ(titled.tasks[0].title, "Bee");
    EXPECT_EQ(contentOf(titled.taskChanges), std::vector{wrote(b, {TaskField::title})});
    EXPECT_FALSE(titled.placedAfter);
    EXPECT_GT(titled.changes.revision, before.changes->revision);
    quillmere::Workspace patched = before;
    EXPECT_EQ(applyChanges(patched, titled), quillmere::Applied::tasksInPlace);
    EXPECT_EQ(patched, snapshot());

    // A task removed for good and one added: the places come, with the
    // removal. A new task stands first of all.
    const std::string a = made[0]["id"];
    const Value archived =
        p.call("companion_organize_task", {{"id", a}, {"destination", "archive"}, {"requestKey", "p:1"}});
    ASSERT_FALSE(archived.contains("error")) << archived.dump();
    const Value purged = p.call("manage_archived_tasks",
                                {{"taskIds", {a}}, {"permanently", true}, {"expectedRevision", snapshot().revision}});
    ASSERT_FALSE(purged.contains("error")) << purged.dump();
    p.call("create_task", newTask(board, "D", "mac:D"));
    quillmere::WorkspaceChanges added = changesSince(*patched.changes);
    EXPECT_EQ(added.removed, std::vector<std::string>{a});
    ASSERT_EQ(added.tasks.size(), 1u);
    EXPECT_EQ(added.taskChanges, std::vector{whole(added.tasks[0].id)});
    EXPECT_EQ(added.placedAfter, std::vector<std::string>{""});
    EXPECT_EQ(applyChanges(patched, added), quillmere::Applied::tasksMoved);
    EXPECT_EQ(patched, snapshot());

    // A move across columns puts the task last of all (D, C, B to D, B, C):
    // placed after the last one, the task between moving up.
    const std::string c = made[2]["id"];
    const auto revisionOf = [&](const std::string &id) {
        return std::ranges::find(patched.tasks, id, &quillmere::WorkItem::id)->revision;
    };
    const Value movedC = p.call("move_task", {{"id", c}, {"expectedRevision", revisionOf(c)}, {"status", "Done"}});
    ASSERT_FALSE(movedC.contains("error")) << movedC.dump();
    quillmere::WorkspaceChanges moved = changesSince(*patched.changes);
    ASSERT_EQ(moved.tasks.size(), 1u);
    ASSERT_EQ(moved.taskChanges.size(), 1u);
    EXPECT_TRUE(moved.taskChanges[0].touches(TaskField::status));
    EXPECT_TRUE(moved.taskChanges[0].touches(TaskField::allTasksOrder));
    EXPECT_FALSE(moved.taskChanges[0].touches(TaskField::title));
    EXPECT_EQ(moved.placedAfter, std::vector<std::string>{b});
    EXPECT_EQ(applyChanges(patched, moved), quillmere::Applied::tasksMoved);
    EXPECT_EQ(patched, snapshot());
    EXPECT_EQ(patched.allTasksOrder.back(), c);

    // Another process's writes are counted like the service's own, the
    // second as the first (its connection closing once took the service's
    // locks for gone and the log the service read with them).
    for (const std::string title : {"Sea", "Zed"}) {
        {
            Database db = Database::open(WorkspaceService::databasePath(profile));
            db.query("UPDATE tasks SET title = ?2 WHERE id = ?1").bind(std::string(made[2]["id"]), title).run();
        }
        quillmere::WorkspaceChanges elsewhere = changesSince(*patched.changes);
        ASSERT_EQ(elsewhere.tasks.size(), 1u);
        EXPECT_EQ(elsewhere.tasks[0].title, title);
        EXPECT_EQ(elsewhere.taskChanges, std::vector{wrote(c, {TaskField::title})});
        EXPECT_EQ(applyChanges(patched, elsewhere), quillmere::Applied::tasksInPlace);
        EXPECT_EQ(patched, snapshot());
    }

    // A task stamped after the mark with no fields logged for it (as a row
    // written before the log kept them): the log names it whole, never as a
    // change of nothing.
    {
        Database db = Database::open(WorkspaceService::databasePath(profile));
        db.query("UPDATE tasks SET notes = 'kept' WHERE id = ?1").bind(c).run();
        db.query("DELETE FROM task_changes WHERE id = ?1").bind(c).run();
    }
    quillmere::WorkspaceChanges unnamed = changesSince(*patched.changes);
    ASSERT_EQ(unnamed.tasks.size(), 1u);
    EXPECT_EQ(unnamed.taskChanges, std::vector{whole(c)});
    EXPECT_EQ(applyChanges(patched, unnamed), quillmere::Applied::tasksInPlace);
    EXPECT_EQ(patched, snapshot());

    // Marks the log cannot answer.
    const quillmere::ChangeMark current = *snapshot().changes;
    {
        Database db = Database::open(WorkspaceService::databasePath(profile));
        db.query("UPDATE change_log SET horizon = ?1").bind(current.revision).run();
    }
    for (const quillmere::ChangeMark &mark :
         {quillmere::ChangeMark{.log = "another", .revision = current.revision},
          quillmere::ChangeMark{.log = current.log, .revision = current.revision - 1},
          quillmere::ChangeMark{.log = current.log, .revision = current.revision + 1}}) {
        SCOPED_TRACE(mark.log + " " + std::to_string(mark.revision));
        const quillmere::WorkspaceChanges stale = changesSince(mark);
        EXPECT_TRUE(stale.stale);
        EXPECT_FALSE(stale.workspace);
        quillmere::Workspace kept = patched;
        EXPECT_EQ(applyChanges(kept, stale), quillmere::Applied::refused);
        EXPECT_EQ(kept, patched);
    }
    EXPECT_FALSE(changesSince(current).stale);
    const Value badLog = p.call("changes_since", {{"log", std::string(100, 'x')}, {"revision", 1}});
    EXPECT_EQ(badLog["error"]["code"], "INVALID_ARGUMENT");
}
