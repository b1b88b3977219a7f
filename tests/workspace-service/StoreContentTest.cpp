#include "pairwell/json/Base64.h"
#include "pairwell/json/Write.h"
#include "service/records/CommentRecords.h"
#include "service/records/TaskFileRecords.h"
#include "service/records/Workspace.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/LocalFiles.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <sstream>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

namespace {

std::string pngBytes()
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x01');
}

// The snapshot without the revisions a restore moves on on purpose.
Value withoutRevisions(Value s)
{
    s.erase("revision");
    s.erase("preferencesRevision");
    s.erase("changes"); // a restore writes every row again
    for (auto &b : s["boards"])
        b.erase("revision");
    for (auto &t : s["tasks"])
        t.erase("revision");
    return s;
}

} // namespace

TEST_F(ServiceTest, CommentsKeepTheirScreenshots)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Fix")["id"];
    const std::string image = pairwell::json::base64Encode(pngBytes());
    ok("add_user_comment", {{"taskId", id},
                            {"text", "Make it bigger"},
                            {"images", {{{"name", "shot.png"}, {"mimeType", "image/png"}, {"data", image}}}},
                            {"notifyAgent", false},
                            {"requestKey", "C1"}});
    const Value comments = ok("list_task_comments", {{"taskId", id}})["comments"];
    ASSERT_EQ(comments.size(), 1u);
    const auto decoded = pairwell::json::decodeAs<quillmere::CommentsResponse>(Value{{"comments", comments}});
    EXPECT_TRUE(decoded.comments[0].withdrawable());
    EXPECT_EQ(comments[0]["source"], "user");
    EXPECT_EQ(comments[0]["delivery"], "pending");
    ASSERT_EQ(comments[0]["images"].size(), 1u);
    const Value read = ok("read_comment_image", {{"imageId", comments[0]["images"][0]["id"]}});
    EXPECT_EQ(read["data"], image);
    EXPECT_EQ(read["name"], "shot.png");
    EXPECT_TRUE(ok("read_comment_image", {{"imageId", "missing"}}).is_null());
    EXPECT_EQ(findTask(id)["commentCount"], 1);
    EXPECT_EQ(findTask(id)["imageCount"], 1);

    ok("withdraw_revision_request", {{"taskId", id}, {"id", comments[0]["id"]}, {"requestKey", "W1"}});
    EXPECT_EQ(ok("list_task_comments", {{"taskId", id}})["comments"][0]["delivery"], "withdrawn");

    const struct
    {
        Value images;
        const char *text;
    } bad[] = {
        {Value::array(), "   "},
        {{{{"name", "a.gif"}, {"mimeType", "image/gif"}, {"data", image}}}, "x"},
        {{{{"name", "a.png"}, {"mimeType", "image/png"}, {"data", "not base64!"}}}, "x"},
        {{{{"name", "a.png"},
           {"mimeType", "image/png"},
           {"data", pairwell::json::base64Encode(std::string(2 * 1024 * 1024 + 1, 'x'))}}},
         "x"},
    };
    for (const auto &c : bad)
        EXPECT_EQ(error("add_user_comment",
                        {{"taskId", id}, {"text", c.text}, {"images", c.images}, {"notifyAgent", false}})["code"],
                  "INVALID_ARGUMENT");
}

TEST_F(ServiceTest, FilesAreStoredByIdWithTheirDigest)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Docs")["id"];
    const Value attached = ok("attach_task_file", {{"taskId", id},
                                                   {"name", "notes.txt"},
                                                   {"contentType", "text/plain"},
                                                   {"base64", pairwell::json::base64Encode(std::string("abc"))},
                                                   {"requestKey", "F1"}})["attachment"];
    EXPECT_EQ(attached["byteCount"], 3);
    EXPECT_EQ(attached["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto list = pairwell::json::decodeAs<quillmere::TaskFileList>(ok("list_task_files", {{"taskId", id}}));
    ASSERT_EQ(list.attachments.size(), 1u);
    EXPECT_NO_THROW(list.attachments[0].verify(pairwell::ByteSpan(reinterpret_cast<const std::uint8_t *>("abc"), 3)));
    EXPECT_EQ(encode(list.attachments[0]), attached);
    EXPECT_EQ(ok("read_task_file", {{"taskId", id}, {"fileId", attached["id"]}})["base64"], "YWJj");
    EXPECT_EQ(error("read_task_file", {{"taskId", "other"}, {"fileId", attached["id"]}})["code"], "NOT_FOUND");
    for (const char *name : {"../etc/passwd", "a/b", "", ".."})
        EXPECT_EQ(error("attach_task_file",
                        {{"taskId", id}, {"name", name}, {"contentType", "text/plain"}, {"base64", "YWJj"}})["code"],
                  "INVALID_ARGUMENT")
            << name;
    // Only the one Base64 text of the bytes is taken, and at most 10 MiB of them.
    for (const char *text : {"YWJ", "YWJj\n", " YWJj", "YW=j", "YWK=", "YW-j"})
        EXPECT_EQ(error("attach_task_file",
                        {{"taskId", id}, {"name", "a.txt"}, {"contentType", "text/plain"}, {"base64", text}})["code"],
                  "INVALID_ARGUMENT")
            << text;
    const std::string largest(10 * 1024 * 1024, 'x');
    ok("attach_task_file", {{"taskId", id},
                            {"name", "largest.txt"},
                            {"contentType", "text/plain"},
                            {"base64", pairwell::json::base64Encode(largest)}});
    const Value tooLarge = error("attach_task_file", {{"taskId", id},
                                                      {"name", "larger.txt"},
                                                      {"contentType", "text/plain"},
                                                      {"base64", pairwell::json::base64Encode(largest + "x")}});
    EXPECT_EQ(tooLarge["code"], "INVALID_ARGUMENT");
    EXPECT_EQ(tooLarge["message"], "Files can be up to 10 MB each.");
    EXPECT_EQ(ok("list_task_files", {{"taskId", id}})["attachments"].size(), 2u);
}

TEST_F(ServiceTest, HistoryPagesAndRestoresARevision)
{
    const std::string b = board("Home");
    const std::string id = task(b, "v0")["id"];
    for (int i = 1; i <= 4; ++i)
        ok("update_task", {{"id", id}, {"expectedRevision", i}, {"title", "v" + std::to_string(i)}});

    const Value first = ok("get_task_history", {{"id", id}, {"limit", 3}});
    EXPECT_EQ(first["taskID"], id);
    EXPECT_EQ(first["revision"], 5);
    ASSERT_EQ(first["entries"].size(), 3u);
    EXPECT_EQ(first["entries"][0]["version"], 5);
    EXPECT_EQ(first["entries"][0]["changedFields"], Value::array({"title"}));
    EXPECT_EQ(first["nextBefore"], 3);
    const Value older = ok("get_task_history", {{"id", id}, {"limit", 3}, {"beforeVersion", 3}});
    ASSERT_EQ(older["entries"].size(), 2u);
    EXPECT_FALSE(older.contains("nextBefore"));
    EXPECT_EQ(older["entries"][1]["action"], "create_task");
    EXPECT_EQ(older["entries"][1]["state"]["title"], "v0");

    const std::string oldest = older["entries"][1]["id"];
    EXPECT_EQ(error("restore_task_revision", {{"id", id}, {"historyID", oldest}, {"expectedRevision", 4}})["code"],
              "CONFLICT");
    ok("restore_task_revision", {{"id", id}, {"historyID", oldest}, {"expectedRevision", 5}});
    EXPECT_EQ(findTask(id)["title"], "v0");
    const Value activity = ok("list_task_activity", {{"taskId", id}, {"limit", 2}});
    EXPECT_EQ(activity["entries"][0]["kind"], "restore");
    EXPECT_EQ(activity["nextBefore"], activity["entries"][1]["sequence"]);
    // Paging back walks every entry once, newest first, to the end.
    std::vector<std::int64_t> sequences;
    Value page = activity;
    for (int pages = 0; pages < 10; ++pages) {
        for (const auto &entry : page["entries"])
            sequences.push_back(entry["sequence"]);
        if (!page.contains("nextBefore"))
            break;
        page = ok("list_task_activity", {{"taskId", id}, {"limit", 2}, {"beforeSequence", page["nextBefore"]}});
    }
    EXPECT_FALSE(page.contains("nextBefore"));
    EXPECT_TRUE(std::is_sorted(sequences.rbegin(), sequences.rend()));
    EXPECT_EQ(std::adjacent_find(sequences.begin(), sequences.end()), sequences.end());
    EXPECT_EQ(sequences.size(), ok("list_task_activity", {{"taskId", id}, {"limit", 200}})["entries"].size());
}

// The error of a saved revision that no longer reads names the field; its
// path was once read from freed memory.
TEST_F(ServiceTest, DamagedSavedRevisionIsRefusedByName)
{
    const std::string id = task(board("Home"), "v0")["id"];
    const std::string saved = ok("get_task_history", {{"id", id}})["entries"][0]["id"];
    Database::open(WorkspaceService::databasePath(profile))
        .query("UPDATE task_history SET state = ?2 WHERE id = ?1")
        .bind(saved, R"({"notes":""})")
        .run();
    const Value refused = error("restore_task_revision", {{"id", id}, {"historyID", saved}, {"expectedRevision", 1}});
    EXPECT_EQ(refused["message"], "This revision can’t be restored because its saved copy is damaged (“title”).");
    EXPECT_EQ(refused["code"], "STORAGE");
    EXPECT_EQ(findTask(id)["revision"], 1);
}

TEST_F(ServiceTest, BackupRoundTripRestoresTheSameWorkspace)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Keep me")["id"];
    ok("add_user_comment",
       {{"taskId", id},
        {"text", "with image"},
        {"images",
         {{{"name", "s.png"}, {"mimeType", "image/png"}, {"data", pairwell::json::base64Encode(pngBytes())}}}},
        {"notifyAgent", false}});
    ok("attach_task_file", {{"taskId", id},
                            {"name", "f.bin"},
                            {"contentType", "application/octet-stream"},
                            {"base64", pairwell::json::base64Encode(std::string("\0\1\2", 3))}});
    const Value original = snapshot();
    const auto folder = profile.parent_path() / "exports";
    std::filesystem::create_directories(folder);
    const auto created = handle("create_backup", {{"destination", folder.string()}, {"format", "json"}});
    ASSERT_TRUE(created.data);
    EXPECT_TRUE(created.events.backupChanged);
    const std::string path = (*created.data)["path"];
    // The app's save panel names the file itself: written there, replacing
    // what the panel already asked about; a folder that is not there is refused.
    const auto chosen = (folder / "Chosen.json").string();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ok("create_backup", {{"destination", chosen}, {"format", "json"}})["path"], chosen);
    EXPECT_EQ(pairwell::json::parse(*readWholeFile(chosen))["format"], "quillmere-workspace");
    EXPECT_EQ(error("create_backup", {{"destination", (folder / "none" / "x.json").string()}})["code"],
              "INVALID_ARGUMENT");

    // Change everything, then restore.
    ok("update_task", {{"id", id}, {"expectedRevision", 1}, {"title", "Changed"}});
    task(board("Other"), "Extra");
    const Value preview = ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", path}});
    EXPECT_EQ(preview["summary"]["boards"], 1);
    EXPECT_EQ(preview["summary"]["tasks"], 1);
    EXPECT_EQ(preview["summary"]["trash"], 0);
    const auto restored = handle("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "R1"}});
    ASSERT_TRUE(restored.data);
    EXPECT_TRUE(restored.events.conversationReset);
    const std::string safety = (*restored.data)["safetyBackup"];
    EXPECT_TRUE(std::filesystem::exists(safety));

    const Value after = snapshot();
    EXPECT_EQ(withoutRevisions(after), withoutRevisions(original));
    EXPECT_GT(after["tasks"][0]["revision"].get<std::int64_t>(), 2); // past every revision a client held
    const Value comment = ok("list_task_comments", {{"taskId", id}})["comments"][0];
    EXPECT_EQ(ok("read_comment_image", {{"imageId", comment["images"][0]["id"]}})["data"],
              pairwell::json::base64Encode(pngBytes()));

    // The safety backup brings the changed workspace back.
    const Value back = ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", safety}});
    EXPECT_EQ(back["summary"]["boards"], 2);
}

TEST_F(ServiceTest, DamagedBackupsAreRefusedBeforeAnythingChanges)
{
    task(board("Home"), "Stay");
    const std::string before = pairwell::json::write(snapshot());
    const auto dir = profile.parent_path();
    const std::pair<const char *, const char *> files[] = {
        {"notjson.json", "{"},
        {"other.json", R"({"format":"something-else"})"},
        {"newer.json", R"({"format":"quillmere-workspace","schemaVersion":99,"tables":{}})"},
        {"badrow.json",
         R"({"format":"quillmere-workspace","schemaVersion":1,"tables":{"settings":[],"boards":[{"id":7}],
            "tasks":[],"comments":[],"comment_images":[],"task_files":[],"task_history":[],"task_activity":[],"drafts":[]}})"},
    };
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name) << text;
        EXPECT_EQ(error("preview_destructive_action",
                        {{"action", "restore_backup"}, {"path", (dir / name).string()}})["code"],
                  "INVALID_ARGUMENT");
    }
    // Well formed but inconsistent: a task of a project the backup lacks.
    std::ofstream(dir / "orphan.json")
        << R"({"format":"quillmere-workspace","schemaVersion":1,"tables":{"settings":[],"boards":[],"tasks":[{"id":"t",
        "board_id":"gone","title":"x","notes":"","status":"To do","priority":"None","definition_of_done":"",
        "position":0,"all_order":0,"deleted":0,"revision":1,"created_at":"a","updated_at":"a"}],"comments":[],
        "comment_images":[],"task_files":[],"task_history":[],"task_activity":[],"drafts":[]}})";
    const Value preview =
        ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", (dir / "orphan.json").string()}});
    EXPECT_EQ(error("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "R"}})["code"],
              "INVALID_ARGUMENT");
    EXPECT_EQ(pairwell::json::write(snapshot()), before);
}

TEST_F(ServiceTest, SearchMatchesEveryWordWithoutRegardToCase)
{
    const std::string b = board("Kitchen");
    const std::string apples = task(b, "Buy ÄPFEL")["id"];
    const std::string soup = task(b, "Soup")["id"];
    ok("update_task", {{"id", soup}, {"expectedRevision", 1}, {"notes", "Needs äpfel and salt, not pepper"}});
    task(b, "Unrelated");

    const Value found = ok("native_workspace_find", {{"query", "  äpfel "}});
    ASSERT_EQ(found["tasks"].size(), 2u);
    EXPECT_EQ(found["tasks"][0]["taskId"], apples); // title matches first
    EXPECT_EQ(found["tasks"][1]["excerpt"], "Needs äpfel and salt, not pepper");
    EXPECT_EQ(found["tasks"][1]["project"], "Kitchen");
    EXPECT_EQ(found["more"], false);
    EXPECT_EQ(ok("native_workspace_find", {{"query", "salt pepper"}})["tasks"].size(), 1u);
    EXPECT_EQ(ok("native_workspace_find", {{"query", "salt sugar"}})["tasks"].size(), 0u);
    EXPECT_EQ(ok("native_workspace_find", {{"query", "KIT-001"}})["tasks"][0]["taskId"], apples);
    EXPECT_EQ(error("native_workspace_find", {{"query", std::string(121, 'a')}})["message"],
              "Enter up to 120 characters.");
}

TEST_F(ServiceTest, CompletedTasksAreArchivedAfterSevenDays)
{
    const std::string b = board("Home");
    const std::string old = task(b, "Old", "Done")["id"];
    const std::string recent = task(b, "Recent", "Done")["id"];
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((profile / "quillmere.sqlite").c_str(), &db), SQLITE_OK);
        const std::string sql =
            "UPDATE tasks SET recorded_completion_at = '2020-01-01T00:00:00.000Z' WHERE id = '" + old + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto out = handle("snapshot", Value::object());
    EXPECT_TRUE(out.events.changed);
    EXPECT_TRUE(findTask(old).contains("archivedAt"));
    EXPECT_FALSE(findTask(recent).contains("archivedAt"));
}

// Agent output commits through a connection of its own; a snapshot with
// nothing to archive reads past that connection's open write instead of
// waiting for it (and failing busy once the wait runs out).
TEST_F(ServiceTest, ASnapshotWithNothingToArchiveNeverWaitsForAnotherWriter)
{
    const std::string b = board("Home");
    const std::string done = task(b, "Recent", "Done")["id"];
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((profile / "quillmere.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto form : {WorkspaceService::ReplyForm::value, WorkspaceService::ReplyForm::text}) {
        const auto out = service->handle("snapshot", Value::object(), form);
        EXPECT_FALSE(out.error) << pairwell::json::write(*out.error);
        EXPECT_TRUE(out.data || out.dataText);
    }
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(findTask(done).contains("archivedAt"));
}

TEST_F(ServiceTest, SnapshotTextIsTheTextOfItsValues)
{
    const std::string home = board("Home / “Work”");
    task(home, "First\nline");
    task(board("Other"), "Second", "Done");
    ok("set_preferences", {{"expectedRevision", 1}, {"theme", "graphite"}, {"selectedBoard", home}});
    const auto asText = service->handle("snapshot", Value::object(), WorkspaceService::ReplyForm::text);
    ASSERT_TRUE(asText.dataText);
    EXPECT_FALSE(asText.data);
    EXPECT_EQ(*asText.dataText, pairwell::json::write(snapshot(), {.escapeSlashes = false}));
}

TEST_F(ServiceTest, ASnapshotTextKeptFromBeforeNeverHidesAChange)
{
    const std::string home = board("Home");
    const std::string id = task(home, "First")["id"];
    const auto text = [&] {
        return *service->handle("snapshot", Value::object(), WorkspaceService::ReplyForm::text).dataText;
    };
    const auto fresh = [&] { return pairwell::json::write(snapshot(), {.escapeSlashes = false}); };
    const std::string first = text();
    EXPECT_EQ(text(), first) << "nothing changed";

    // Another connection's commit (an agent's, through the local connection).
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((profile / "quillmere.sqlite").c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE tasks SET title = 'Changed elsewhere' WHERE id = '" + id + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string elsewhere = text();
    EXPECT_NE(elsewhere.find("Changed elsewhere"), std::string::npos);
    EXPECT_EQ(elsewhere, fresh());

    // This connection's own write, and a preference.
    task(home, "Second");
    ok("set_preferences", {{"expectedRevision", 1}, {"theme", "graphite"}});
    const std::string own = text();
    EXPECT_NE(own.find("Second"), std::string::npos);
    EXPECT_NE(own.find("graphite"), std::string::npos);
    EXPECT_EQ(own, fresh());
}

// The service reads the first snapshot while the app still builds its
// window; what happens before the app's request still shows in its reply,
// and archiving that falls due is the request's, notice and all.
TEST_F(ServiceTest, ASnapshotReadAheadOfItsRequestShowsWhatCameBetween)
{
    const std::string home = board("Home");
    const std::string id = task(home, "First")["id"];
    const std::string done = task(home, "Done long ago", "Done")["id"];
    const auto onDisk = [&](const std::string &sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((profile / "quillmere.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const std::vector<std::pair<const char *, std::function<void()>>> between{
        {"nothing", [] {}},
        {"another connection's commit",
         [&] { onDisk("UPDATE tasks SET title = 'Changed elsewhere' WHERE id = '" + id + "'"); }},
        {"a task due for the archive",
         [&] {
             onDisk("UPDATE tasks SET recorded_completion_at = '2020-01-01T00:00:00.000Z' WHERE id = '" + done + "'");
         }},
    };
    for (const auto &[what, change] : between) {
        service->prepareSnapshot();
        change();
        const auto out = service->handle("snapshot", Value::object(), WorkspaceService::ReplyForm::text);
        ASSERT_TRUE(out.dataText) << what;
        EXPECT_EQ(*out.dataText, pairwell::json::write(snapshot(), {.escapeSlashes = false})) << what;
        EXPECT_EQ(out.events.changed, std::string_view(what) == "a task due for the archive") << what;
    }
    EXPECT_TRUE(findTask(done).contains("archivedAt"));
}

// A task's text is kept with the row it was written from and copied into the
// next snapshot while the row reads the same: every kind of change must still
// show, and the text must stay the one written from scratch.
TEST_F(ServiceTest, AKeptTaskTextNeverOutlivesItsRow)
{
    const std::string home = board("Home");
    std::vector<std::string> ids;
    for (const char *title : {"one", "two", "three", "four", "five"})
        ids.push_back(task(home, title)["id"]);
    // Enough rows that a one-task change reads that row alone, while a change
    // to most of them reads the table through.
    for (int i = 0; i < 20; ++i)
        task(home, "more " + std::to_string(i));
    const auto folder = profile.parent_path() / "exports";
    std::filesystem::create_directories(folder);
    const std::string backup = ok("create_backup", {{"destination", folder.string()}, {"format", "json"}})["path"];
    const auto text = [&] {
        return *service->handle("snapshot", Value::object(), WorkspaceService::ReplyForm::text).dataText;
    };
    const auto fresh = [&] { return pairwell::json::write(snapshot(), {.escapeSlashes = false}); };
    const auto revision = [&](const std::string &id) { return findTask(id)["revision"].get<std::int64_t>(); };
    const auto elsewhere = [&](const std::string &sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((profile / "quillmere.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const struct
    {
        const char *change;
        std::function<void()> make;
    } cases[] = {
        {"a changed task",
         [&] {
             ok("update_task", {{"id", ids[0]}, {"expectedRevision", revision(ids[0])}, {"title", "Renamed"}});
         }},
        {"a moved task",
         [&] {
             ok("move_task", {{"id", ids[1]}, {"expectedRevision", revision(ids[1])}, {"status", "Done"}});
         }},
        {"a task in Trash",
         [&] {
             ok("trash_task", {{"id", ids[2]}, {"expectedRevision", revision(ids[2])}});
         }},
        {"an archived task",
         [&] {
             ok("companion_organize_task", {{"id", ids[3]}, {"destination", "archive"}});
         }},
        {"Trash emptied",
         [&] {
             const Value preview = ok("preview_destructive_action", {{"action", "empty_trash"}});
             ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "empty:1"}});
         }},
        {"a renamed project",
         [&] {
             ok("rename_board", {{"id", home}, {"expectedRevision", 1}, {"name", "House"}});
         }},
        // Another connection's commit, of the same length: only the bytes differ.
        {"a title changed elsewhere",
         [&] { elsewhere("UPDATE tasks SET title = 'FIVE' WHERE id = '" + ids[4] + "'"); }},
        {"a task reordered elsewhere",
         [&] { elsewhere("UPDATE tasks SET all_order = -1 WHERE id = '" + ids[4] + "'"); }},
        // Deleted and written back with its old mark: a new row, whatever it carries.
        {"a task replaced elsewhere",
         [&] {
             elsewhere("CREATE TEMP TABLE copied AS SELECT * FROM tasks WHERE id = '" + ids[4]
                       + "'; UPDATE copied SET title = 'fIVE'; DELETE FROM tasks WHERE id = '" + ids[4]
                       + "'; INSERT INTO tasks SELECT * FROM copied;");
         }},
        {"every task changed elsewhere", [&] { elsewhere("UPDATE tasks SET title = title || '.'"); }},
        {"a comment counted",
         [&] {
             ok("add_user_comment", {{"taskId", ids[1]}, {"text", "noted"}, {"notifyAgent", false}});
         }},
        {"a revision restored",
         [&] {
             const Value history = ok("get_task_history", {{"id", ids[0]}, {"limit", 200}})["entries"];
             ok("restore_task_revision", {{"id", ids[0]},
                                          {"historyID", history[history.size() - 1]["id"]},
                                          {"expectedRevision", revision(ids[0])}});
         }},
    };
    std::string before = text();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        const std::string after = text();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, fresh());
        before = after;
    }
    EXPECT_TRUE(findTask(ids[2]).is_null()) << "purged with Trash";

    // A restore writes every row again, the purged one among them.
    const Value preview = ok("preview_destructive_action", {{"action", "restore_backup"}, {"path", backup}});
    ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "restore:1"}});
    const std::string restored = text();
    EXPECT_NE(restored, before);
    EXPECT_EQ(restored, fresh());
    EXPECT_FALSE(findTask(ids[2]).is_null());
}

// A workspace saved before its task rows carried change marks opens with them,
// and a service started again reads every row it finds.
TEST_F(ServiceTest, AWorkspaceFromBeforeChangeMarksOpensAndShowsItsChanges)
{
    const std::string home = board("Home");
    const std::string id = task(home, "one")["id"];
    task(home, "two");
    const auto text = [&] {
        return *service->handle("snapshot", Value::object(), WorkspaceService::ReplyForm::text).dataText;
    };
    const auto fresh = [&] { return pairwell::json::write(snapshot(), {.escapeSlashes = false}); };
    const std::string first = text();
    service.reset();
    {
        // As the previous version left it.
        Database db = Database::open(WorkspaceService::databasePath(profile));
        db.exec("DROP TRIGGER tasks_changed_inserted; DROP TRIGGER tasks_changed_updated; "
                "DROP TRIGGER tasks_changed_removed; DROP INDEX tasks_change_revisions; "
                "ALTER TABLE tasks DROP COLUMN change_revision; DROP TABLE change_log; DROP TABLE removed_tasks; "
                "DROP TABLE task_changes; "
                "DROP INDEX tasks_change_marks; ALTER TABLE tasks DROP COLUMN change_mark; PRAGMA user_version = 4;");
        db.query("UPDATE tasks SET title = 'ONE' WHERE id = ?1").bind(id).run();
    }
    reopen();
    const std::string opened = text();
    EXPECT_NE(opened.find("ONE"), std::string::npos);
    EXPECT_EQ(opened, fresh());

    // Changed while the service is away, then changed by another connection
    // while it runs: both reach the next snapshot.
    service.reset();
    Database::open(WorkspaceService::databasePath(profile))
        .query("UPDATE tasks SET title = 'One' WHERE id = ?1")
        .bind(id)
        .run();
    reopen();
    EXPECT_NE(text().find("One"), std::string::npos);
    const Value mark = snapshot()["changes"];
    Database::open(WorkspaceService::databasePath(profile))
        .query("UPDATE tasks SET title = 'Uno' WHERE id = ?1")
        .bind(id)
        .run();
    const std::string elsewhere = text();
    EXPECT_NE(elsewhere.find("Uno"), std::string::npos);
    EXPECT_EQ(elsewhere, fresh());
    EXPECT_NE(elsewhere, first);
    // The migrated log names the field that write changed, as a new one does.
    const auto since = pairwell::json::decodeAs<quillmere::WorkspaceChanges>(
        ok("changes_since", {{"log", mark["log"]}, {"revision", mark["revision"]}}));
    const quillmere::TaskChange titled{.id = id, .fields = std::vector{quillmere::TaskField::title}};
    EXPECT_EQ(since.taskChanges, std::vector{titled});

    // A second service on the same workspace, as a second process would be.
    {
        WorkspaceService other(serviceOptions(profile));
        const auto out = other.handle("update_task",
                                      {{"id", id}, {"expectedRevision", findTask(id)["revision"]}, {"title", "Eins"}});
        ASSERT_TRUE(out.data);
    }
    const std::string second = text();
    EXPECT_NE(second.find("Eins"), std::string::npos);
    EXPECT_EQ(second, fresh());
}
