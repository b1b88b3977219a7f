#include "tests/workspace-service/ServiceFixture.h"

#include <fstream>
#include <sys/stat.h>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

using Titles = std::vector<std::string>;

TEST_F(ServiceTest, RequestKeyIsAppliedOnceAndAnswersTheFirstReply)
{
    const std::string b = board("Home");
    const Value input{{"boardId", b},      {"title", "Buy milk"},  {"notes", ""},           {"status", "To do"},
                      {"priority", "Low"}, {"issueType", "Issue"}, {"requestKey", "mac:K1"}};
    const auto first = handle("create_task", input);
    const auto again = handle("create_task", input);
    ASSERT_TRUE(first.data && again.data);
    EXPECT_EQ(*first.data, *again.data);
    EXPECT_TRUE(first.events.changed);
    EXPECT_FALSE(again.events.changed);
    EXPECT_EQ(snapshot()["tasks"].size(), 1u);

    // A failed attempt records nothing, so the same key may succeed later.
    const std::string id = (*first.data)["task"]["id"];
    const Value stale{{"id", id}, {"expectedRevision", 99}, {"title", "Buy oat milk"}, {"requestKey", "mac:K2"}};
    EXPECT_EQ(error("update_task", stale)["code"], "CONFLICT");
    Value fresh = stale;
    fresh["expectedRevision"] = 1;
    EXPECT_EQ(ok("update_task", fresh)["task"]["title"], "Buy oat milk");
    EXPECT_EQ(ok("update_task", fresh)["task"]["revision"], 2);

    // A key belongs to one operation.
    EXPECT_EQ(error("create_board", {{"name", "X"}, {"requestKey", "mac:K1"}})["code"], "REQUEST_KEY_REUSED");
}

TEST_F(ServiceTest, StaleChangesAnswerConflictWithTheCurrentTask)
{
    const std::string b = board("Home");
    const Value t = task(b, "Paint");
    const std::string id = t["id"];
    ok("update_task", {{"id", id}, {"expectedRevision", 1}, {"notes", "two coats"}});
    const Value current = findTask(id);

    const Value cases[] = {
        Value{{"name", "update_task"}, {"input", {{"id", id}, {"expectedRevision", 1}, {"title", "x"}}}},
        Value{{"name", "move_task"}, {"input", {{"id", id}, {"expectedRevision", 1}, {"status", "Done"}}}},
        Value{{"name", "trash_task"}, {"input", {{"id", id}, {"expectedRevision", 1}}}},
        Value{{"name", "set_task_plan"}, {"input", {{"id", id}, {"expectedMarkdown", "old"}, {"markdown", "new"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const Value e = error(c["name"], c["input"]);
        EXPECT_EQ(e["code"], "CONFLICT");
        EXPECT_EQ(e["rejected"], true);
        EXPECT_EQ(e["details"]["current"], current);
    }
    EXPECT_EQ(findTask(id), current);
    const std::int64_t revision = snapshot()["revision"];
    EXPECT_EQ(
        error("reorder_tasks",
              {{"boardId", b}, {"status", "To do"}, {"expectedRevision", revision - 1}, {"taskIds", {id}}})["code"],
        "CONFLICT");
}

TEST_F(ServiceTest, MovesPlaceTasksBesideTheirAnchor)
{
    const std::string b = board("Home");
    std::map<std::string, std::string> ids;
    for (const char *title : {"a", "b", "c"})
        ids[title] = task(b, title)["id"];
    EXPECT_EQ(column(b, "To do"), (Titles{"c", "b", "a"})); // new tasks go on top

    const auto move = [&](const std::string &title, Value extra) {
        Value in{{"id", ids[title]}, {"expectedRevision", findTask(ids[title])["revision"]}};
        in.update(extra);
        return handle("move_task", in);
    };
    ASSERT_FALSE(move("a", {{"status", "To do"}, {"beforeId", ids["c"]}}).error);
    EXPECT_EQ(column(b, "To do"), (Titles{"a", "c", "b"}));
    ASSERT_FALSE(move("a", {{"status", "To do"}, {"afterId", ids["b"]}}).error);
    EXPECT_EQ(column(b, "To do"), (Titles{"c", "b", "a"}));
    ASSERT_FALSE(move("c", {{"status", "Done"}}).error);
    ASSERT_FALSE(move("b", {{"status", "Done"}}).error); // without an anchor: the end of the column
    EXPECT_EQ(column(b, "Done"), (Titles{"c", "b"}));
    EXPECT_TRUE(findTask(ids["b"]).contains("recordedCompletionAt"));

    // Repeated inserts at one spot exhaust the gaps and renumber the column.
    std::vector<std::string> expected{"c", "b"};
    for (int i = 0; i < 40; ++i) {
        const std::string title = "n" + std::to_string(i);
        ids[title] = task(b, title)["id"];
        ASSERT_FALSE(move(title, {{"status", "Done"}, {"beforeId", ids["b"]}}).error);
        expected.insert(expected.end() - 1, title);
    }
    EXPECT_EQ(column(b, "Done"), expected);

    // The anchor must sit in the target column.
    const auto wrong = move("a", {{"status", "Done"}, {"beforeId", ids["a"]}});
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ((*wrong.error)["code"], "INVALID_ARGUMENT");
    ASSERT_TRUE(move("a", {{"status", "Done"}, {"beforeId", ids["c"]}, {"afterId", ids["b"]}}).error);
}

TEST_F(ServiceTest, ReordersRewriteTheColumnAndTheAllProjectsOrder)
{
    const std::string home = board("Home"), work = board("Work");
    const std::string h1 = task(home, "h1")["id"], w1 = task(work, "w1")["id"], h2 = task(home, "h2")["id"];
    const std::string d1 = task(home, "d1", "Done")["id"];
    auto order = [&] {
        Titles titles;
        const Value s = snapshot();
        for (const auto &id : s["allTasksOrder"])
            for (const auto &t : s["tasks"])
                if (t["id"] == id)
                    titles.push_back(t["title"]);
        return titles;
    };
    EXPECT_EQ(order(), (Titles{"d1", "h2", "w1", "h1"}));

    ok("reorder_tasks",
       {{"boardId", home}, {"status", "To do"}, {"expectedRevision", snapshot()["revision"]}, {"taskIds", {h1}}});
    EXPECT_EQ(column(home, "To do"), (Titles{"h1", "h2"}));

    // Across projects: the listed tasks take the column's slots in the new
    // order and the Done task keeps its place.
    ok("reorder_all_tasks",
       {{"status", "To do"}, {"expectedRevision", snapshot()["revision"]}, {"taskIds", {h1, w1, h2}}});
    EXPECT_EQ(order(), (Titles{"d1", "h1", "w1", "h2"}));
    EXPECT_EQ(column(home, "To do"), (Titles{"h1", "h2"}));

    // A task dropped in from another column changes status with the reorder.
    ok("reorder_all_tasks", {{"status", "Done"}, {"expectedRevision", snapshot()["revision"]}, {"taskIds", {w1, d1}}});
    EXPECT_EQ(findTask(w1)["status"], "Done");
    EXPECT_EQ(findTask(w1)["revision"], 2);
    EXPECT_EQ(error("reorder_tasks", {{"boardId", home},
                                      {"status", "To do"},
                                      {"expectedRevision", snapshot()["revision"]},
                                      {"taskIds", {h1, h1}}})["code"],
              "INVALID_ARGUMENT");
    ok("companion_organize_task", {{"id", h2}, {"destination", "archive"}});
    EXPECT_EQ(error("reorder_tasks", {{"boardId", home},
                                      {"status", "To do"},
                                      {"expectedRevision", snapshot()["revision"]},
                                      {"taskIds", {h2, h1}}})["code"],
              "INVALID_ARGUMENT");
}

TEST_F(ServiceTest, BadInputIsRefusedAndChangesNothing)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Keep")["id"];
    const std::string longName(121, 'x');
    const struct
    {
        const char *name;
        Value input;
        const char *code;
    } cases[] = {
        {"create_task", Value::array(), "INVALID_ARGUMENT"},
        {"create_task",
         {{"boardId", b}, {"title", 7}, {"notes", ""}, {"status", "To do"}, {"priority", "None"}},
         "INVALID_ARGUMENT"},
        {"create_task",
         {{"boardId", b}, {"title", "  "}, {"notes", ""}, {"status", "To do"}, {"priority", "None"}},
         "INVALID_ARGUMENT"},
        // Blank as the app reads it: no-break and ideographic spaces.
        {"create_task",
         {{"boardId", b}, {"title", "\u00a0\u3000"}, {"notes", ""}, {"status", "To do"}, {"priority", "None"}},
         "INVALID_ARGUMENT"},
        {"create_task",
         {{"boardId", b}, {"title", "t"}, {"notes", ""}, {"status", "to do"}, {"priority", "None"}},
         "INVALID_ARGUMENT"},
        {"create_task",
         {{"boardId", "nope"}, {"title", "t"}, {"notes", ""}, {"status", "To do"}, {"priority", "None"}},
         "NOT_FOUND"},
        {"create_board", {{"name", longName}}, "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", "1"}, {"title", "x"}}, "INVALID_ARGUMENT"},
        // Out of the 64-bit range: once read as -1 and answered CONFLICT.
        {"update_task",
         {{"id", id}, {"expectedRevision", 18446744073709551615ULL}, {"title", "x"}},
         "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", 9223372036854775808ULL}, {"title", "x"}}, "INVALID_ARGUMENT"},
        {"update_task",
         {{"id", id}, {"expectedRevision", pairwell::json::parse("-9223372036854775809")}, {"title", "x"}},
         "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", 1.5}, {"title", "x"}}, "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", nullptr}, {"title", "x"}}, "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", 1}, {"dueDate", "tomorrow"}}, "INVALID_ARGUMENT"},
        {"update_task", {{"id", id}, {"expectedRevision", 1}, {"priority", "Huge"}}, "INVALID_ARGUMENT"},
        {"update_task", {{"id", "missing"}, {"expectedRevision", 1}}, "NOT_FOUND"},
        {"set_board_icon", {{"id", b}, {"expectedRevision", 1}, {"icon", "Zap"}}, "INVALID_ARGUMENT"},
        {"rename_board", {{"id", b}, {"expectedRevision", 1}, {"name", ""}}, "INVALID_ARGUMENT"},
        {"set_preferences", {{"expectedRevision", 1}, {"theme", "dark"}}, "INVALID_ARGUMENT"},
        {"no_such_operation", Value::object(), "NOT_SUPPORTED"},
    };
    const std::string before = pairwell::json::write(snapshot());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + pairwell::json::write(c.input));
        const auto out = handle(c.name, c.input);
        ASSERT_TRUE(out.error);
        EXPECT_EQ((*out.error)["code"], c.code);
        EXPECT_EQ((*out.error)["rejected"], true);
        EXPECT_FALSE((*out.error)["message"].get<std::string>().empty());
        EXPECT_FALSE(out.events.changed);
    }
    EXPECT_EQ(pairwell::json::write(snapshot()), before);
}

TEST_F(ServiceTest, TrashIsEmptiedOnlyThroughItsPreviewAndOnlyAsPreviewed)
{
    const std::string b = board("Home");
    std::vector<std::string> ids;
    for (const char *title : {"one", "two", "three"}) {
        ids.push_back(task(b, title)["id"]);
        const Value trashed = ok("trash_task", {{"id", ids.back()}, {"expectedRevision", 1}});
        EXPECT_EQ(trashed["task"]["deleted"], true);
    }
    const Value preview = ok("preview_destructive_action", {{"action", "empty_trash"}});
    EXPECT_EQ(preview["summary"]["count"], 3);
    EXPECT_EQ(preview["summary"]["tasks"].size(), 3u);

    // Restored after the preview: it stays.
    ok("restore_task", {{"id", ids[0]}, {"expectedRevision", 2}});
    const Value confirm{{"token", preview["token"]}, {"requestKey", "7C0A3C4E-0000-4000-8000-000000000001"}};
    EXPECT_EQ(ok("confirm_destructive_action", confirm), Value::object());
    EXPECT_EQ(ok("confirm_destructive_action", confirm), Value::object()); // same key: same reply
    EXPECT_EQ(findTask(ids[0])["deleted"], false);
    EXPECT_TRUE(findTask(ids[1]).is_null());
    EXPECT_TRUE(findTask(ids[2]).is_null());

    // A token works once.
    EXPECT_EQ(error("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "other"}})["code"],
              "NOT_FOUND");
    // Purging names only tasks that are in Trash.
    EXPECT_EQ(error("preview_destructive_action", {{"action", "purge_tasks"}, {"taskIds", {ids[0]}}})["code"],
              "INVALID_ARGUMENT");
}

TEST_F(ServiceTest, ArchivedTasksMoveToTrashAndPurge)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Old")["id"], other = task(b, "Other")["id"];
    ok("companion_organize_task", {{"id", id}, {"destination", "archive"}});
    EXPECT_TRUE(findTask(id).contains("archivedAt"));
    EXPECT_EQ(
        error("manage_archived_tasks",
              {{"taskIds", {other}}, {"expectedRevision", snapshot()["revision"]}, {"permanently", false}})["code"],
        "INVALID_ARGUMENT");
    ok("manage_archived_tasks",
       {{"taskIds", {id}}, {"expectedRevision", snapshot()["revision"]}, {"permanently", false}});
    EXPECT_EQ(findTask(id)["deleted"], true);
    const Value preview = ok("preview_destructive_action", {{"action", "purge_tasks"}, {"taskIds", {id}}});
    ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "K"}});
    EXPECT_TRUE(findTask(id).is_null());
}

TEST_F(ServiceTest, BoardsAreDeletedOnlyWhenEmpty)
{
    const std::string b = board("Website");
    const Value t = task(b, "Launch");
    EXPECT_EQ(t["taskKey"], "WEB-001");
    ok("trash_task", {{"id", t["id"]}, {"expectedRevision", 1}});
    const Value refused = error("delete_board", {{"id", b}, {"expectedRevision", 1}});
    EXPECT_EQ(refused["code"], "INVALID_ARGUMENT");
    EXPECT_NE(refused["message"].get<std::string>().find("Trash"), std::string::npos);

    const Value preview = ok("preview_destructive_action", {{"action", "empty_trash"}});
    ok("confirm_destructive_action", {{"token", preview["token"]}, {"requestKey", "K"}});
    ok("set_board_icon", {{"id", b}, {"expectedRevision", 1}, {"icon", "zap"}});
    EXPECT_EQ(error("delete_board", {{"id", b}, {"expectedRevision", 1}})["code"], "CONFLICT");
    ok("delete_board", {{"id", b}, {"expectedRevision", 2}});
    EXPECT_TRUE(snapshot()["boards"].empty());

    // Capturing with a new project makes both in one step.
    const Value captured = ok("capture_task", {{"boardId", ""},
                                               {"newProjectName", "Garden"},
                                               {"title", "Plant"},
                                               {"notes", ""},
                                               {"status", "To do"},
                                               {"priority", "High"},
                                               {"issueType", "Issue"}});
    EXPECT_EQ(captured["task"]["taskKey"], "GAR-002");
    EXPECT_EQ(snapshot()["boards"][0]["name"], "Garden");
}

TEST_F(ServiceTest, SendingToAnAgentNeedsTheConnectionAnInstalledAgentAndAFolder)
{
    const std::string b = board("Home");
    const std::string id = task(b, "Fix")["id"];
    const Value send{{"id", id}, {"expectedRevision", 1}, {"status", "Sent to agent"}, {"agent", "codex"}};
    const Value off = error("move_task", send);
    EXPECT_EQ(off["code"], "MCP_DISABLED");
    EXPECT_EQ(off["message"], "Connect MCP in Settings on your computer to use agents.");
    ok("set_connection", {{"enabled", true}});
    EXPECT_EQ(error("move_task", send)["code"], "AGENT_NOT_INSTALLED");

    const auto tools = profile.parent_path() / "bin";
    std::filesystem::create_directories(tools);
    std::ofstream(tools / "codex") << "#!/bin/sh\n";
    ::chmod((tools / "codex").c_str(), 0755);
    reopen({tools});
    EXPECT_EQ(error("move_task", send)["code"], "AGENT_SETUP_REQUIRED");
    EXPECT_EQ(findTask(id)["status"], "To do");
    EXPECT_EQ(ok("native_agent_options", {{"boardId", b}})["needsSetup"], true);

    ok("set_agent_settings", {{"defaultAgent", "codex"}, {"workingFolder", "/tmp"}, {"permissionMode", "manual"}});
    ok("move_task", send);
    EXPECT_EQ(findTask(id)["status"], "Sent to agent");
    const Value options = ok("native_agent_options", {{"boardId", b}});
    EXPECT_EQ(options["availableAgents"], Value::array({"codex"}));
    EXPECT_EQ(options["workingFolder"], "/tmp");
    EXPECT_EQ(options["needsSetup"], false);
    EXPECT_EQ(ok("get_agent_settings")["defaultAgent"], "codex");
}

TEST_F(ServiceTest, RuntimeStatusReportsEveryAgentByItsToolFolders)
{
    const Value none{
        {"claude-code", {{"installed", false}}}, {"codex", {{"installed", false}}}, {"gemini", {{"installed", false}}}};
    EXPECT_EQ(ok("agent_runtime_status"), none);

    // Found in the second folder; a file that cannot be run does not count.
    const auto first = profile.parent_path() / "bin1";
    const auto second = profile.parent_path() / "bin2";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    std::ofstream(second / "gemini") << "#!/bin/sh\n";
    ::chmod((second / "gemini").c_str(), 0755);
    std::ofstream(first / "claude") << "#!/bin/sh\n";
    ::chmod((first / "claude").c_str(), 0644);
    reopen({first, second});
    Value expected = none;
    expected["gemini"]["installed"] = true;
    EXPECT_EQ(ok("agent_runtime_status"), expected);
}

TEST_F(ServiceTest, PreferencesCarryTheirOwnRevision)
{
    const Value s = snapshot();
    ok("set_preferences", {{"expectedRevision", s["preferencesRevision"]}, {"theme", "warm-paper"}});
    EXPECT_EQ(
        error("set_preferences", {{"expectedRevision", s["preferencesRevision"]}, {"selectedBoard", "x"}})["code"],
        "CONFLICT");
    const Value after = snapshot();
    EXPECT_EQ(after["theme"], "warm-paper");
    EXPECT_EQ(after["preferencesRevision"], s["preferencesRevision"].get<std::int64_t>() + 1);
    EXPECT_EQ(after["revision"], s["revision"]);
}

TEST_F(ServiceTest, StoreFilesArePrivate)
{
    const auto modeOf = [](const std::filesystem::path &path) {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(modeOf(profile), 0700u);
    EXPECT_EQ(modeOf(profile / "quillmere.sqlite"), 0600u);
    // The default backup folder is private too, also one an earlier version made open.
    std::filesystem::create_directory(profile / "Daily Backups");
    std::filesystem::permissions(profile / "Daily Backups", std::filesystem::perms(0755));
    EXPECT_EQ(ok("native_daily_run")["lastError"], "");
    EXPECT_EQ(modeOf(profile / "Daily Backups"), 0700u);
}
