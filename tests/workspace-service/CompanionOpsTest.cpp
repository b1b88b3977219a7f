// The operations the phone companion host sends, against the real service on
// a fresh profile: the phone's reads, its changes with their reply fields,
// request keys, and the input checks of a paired device's commands.
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "tests/workspace-service/ServiceFixture.h"

#include <cstdio>

using namespace quillmere::workspace::test;

namespace {

class CompanionOpsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        boardId = board("Home");
    }

    Value mutate(const std::string &name, Value input, const std::string &key)
    {
        input["requestKey"] = key;
        return ok(name, input);
    }

    std::string code(const std::string &name, const Value &input)
    {
        return error(name, input)["code"].get<std::string>();
    }

    std::int64_t workspaceRevision() { return snapshot()["revision"].get<std::int64_t>(); }

    // A task put in the archive the way the phone does it.
    Value archived(const std::string &title)
    {
        const Value t = task(boardId, title);
        ok("companion_organize_task", {{"id", t["id"]}, {"destination", "archive"}});
        return findTask(t["id"]);
    }

    std::string boardId;
};

// Every change the phone asks for answers with the revision it moved to and
// the task it concerned, so one reply serves the phone's receipt too.
TEST_F(CompanionOpsTest, EachPhoneChangeAnswersWithItsRevisionAndTask)
{
    const Value t = task(boardId, "Draft");
    const Value other = task(boardId, "Other");
    const Value trashed = task(boardId, "Trashed");
    ok("trash_task", {{"id", trashed["id"]}, {"expectedRevision", trashed["revision"]}});
    const Value old = archived("Old");

    struct Row
    {
        std::string name;
        Value input;
        bool workspaceRevision; // else the task's
    };
    const std::string id = t["id"];
    const std::vector<Row> rows = {
        {"update_task", {{"id", id}, {"expectedRevision", 1}, {"notes", "More"}}, false},
        {"set_task_plan", {{"id", id}, {"expectedMarkdown", ""}, {"markdown", "1. Go"}}, false},
        {"companion_set_task_field", {{"id", id}, {"field", "title"}, {"value", "Final"}, {"expectedValue", "Draft"}},
         false},
        {"attach_task_file", {{"taskId", id}, {"name", "a.txt"}, {"contentType", "text/plain"}, {"base64", "aGk="}},
         false},
        {"add_user_comment", {{"taskId", id}, {"text", "Please"}, {"clientId", "c1"}, {"notifyAgent", false}}, false},
        {"force_complete_task", {{"id", other["id"]}}, false},
        {"create_board", {{"name", "Work"}}, true},
        {"restore_task", {{"id", trashed["id"]}, {"expectedRevision", findTask(trashed["id"])["revision"]}}, true},
        {"companion_organize_task", {{"id", id}, {"destination", "trash"}}, true},
        {"companion_delete_archived_task", {{"id", old["id"]}, {"expectedRevision", old["revision"]}}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Value reply = mutate(row.name, row.input, "phone:" + row.name);
        ASSERT_TRUE(reply.is_object());
        const std::int64_t revision = reply["revision"].get<std::int64_t>();
        EXPECT_GE(revision, 1);
        if (row.workspaceRevision) {
            EXPECT_EQ(revision, workspaceRevision());
        } else {
            const std::string taskId = reply["task"]["id"];
            EXPECT_EQ(revision, findTask(taskId)["revision"].get<std::int64_t>());
        }
        if (row.name != "create_board") {
            EXPECT_TRUE(reply["task"].contains("id"));
        }
    }

    // A created task names itself, so the phone learns the new id.
    const Value created = mutate("create_task",
                                 {{"boardId", boardId},
                                  {"title", "New"},
                                  {"notes", ""},
                                  {"status", "To do"},
                                  {"priority", "None"}},
                                 "phone:create");
    EXPECT_EQ(created["revision"], findTask(created["task"]["id"])["revision"]);
    const Value captured = mutate(
        "capture_task",
        {{"newProjectName", "Garden"}, {"title", "Seeds"}, {"notes", ""}, {"status", "To do"}, {"priority", "None"}},
        "phone:capture");
    EXPECT_EQ(findTask(captured["task"]["id"])["title"], "Seeds");
}

TEST_F(CompanionOpsTest, ARepeatedKeyAnswersItsFirstReplyAndAnotherOperationIsRefused)
{
    const Value t = task(boardId, "Once");
    const Value input{{"id", t["id"]}, {"expectedRevision", t["revision"]}, {"notes", "First"}};
    const Value first = mutate("update_task", input, "phone:AAAA");
    // The same key again, even with other input, does nothing and says what
    // the first did: a retried paired command stays delivered.
    Value changed = input;
    changed["notes"] = "Second";
    EXPECT_EQ(mutate("update_task", changed, "phone:AAAA"), first);
    EXPECT_EQ(findTask(t["id"])["notes"], "First");

    Value trash{{"id", t["id"]}, {"expectedRevision", first["revision"]}, {"requestKey", "phone:AAAA"}};
    const Value refused = error("trash_task", trash);
    EXPECT_EQ(refused["code"], "REQUEST_KEY_REUSED");
    EXPECT_FALSE(findTask(t["id"])["deleted"].get<bool>());
}

TEST_F(CompanionOpsTest, ASetFieldIsCheckedAgainstTheValueThePhoneSaw)
{
    struct Row
    {
        const char *field;
        Value value;
        Value expected;
        std::string code; // empty: applied
    };
    const std::vector<Row> rows = {
        {"title", "Renamed", "Task", ""},
        {"title", "Renamed", "Not what it is", "CONFLICT"},
        {"title", nullptr, "Task", "INVALID_ARGUMENT"},
        {"priority", "High", "None", ""},
        {"issueType", "Bug", "Issue", ""}, // none reads as the first issue type
        {"dueDate", "2026-05-01", nullptr, ""},
        {"dueDate", "2026-05-01", "2026-04-01", "CONFLICT"},
        {"notes", "Body", "", ""},
        {"definitionOfDone", "Tests pass", "", ""},
        {"status", "Done", "To do", ""},
        {"status", "Sent to agent", "To do", "MCP_DISABLED"}, // dispatches, and agents need the connection
        {"status", "Nowhere", "To do", "INVALID_ARGUMENT"},
        {"colour", "Red", nullptr, "INVALID_ARGUMENT"},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.field) + " = " + row.value.dump());
        Value t = task(boardId, "Task");
        ok("update_task", {{"id", t["id"]}, {"expectedRevision", t["revision"]}, {"issueType", nullptr}});
        const Value input{{"id", t["id"]},
                          {"field", row.field},
                          {"value", row.value},
                          {"expectedValue", row.expected},
                          {"requestKey", "phone:set-" + std::to_string(n++)}};
        if (!row.code.empty()) {
            EXPECT_EQ(code("companion_set_task_field", input), row.code);
            continue;
        }
        ok("companion_set_task_field", input);
        EXPECT_EQ(findTask(t["id"])[row.field], row.value);
    }

    // A cleared due date is JSON null, checked against the date it had.
    const Value t = task(boardId, "Dated");
    ok("companion_set_task_field",
       {{"id", t["id"]}, {"field", "dueDate"}, {"value", "2026-06-01"}, {"expectedValue", nullptr}});
    ok("companion_set_task_field",
       {{"id", t["id"]}, {"field", "dueDate"}, {"value", nullptr}, {"expectedValue", "2026-06-01"}});
    EXPECT_FALSE(findTask(t["id"]).contains("dueDate"));

    // The project edit moves the task and keeps its column.
    const std::string work = board("Work");
    ok("companion_set_task_field",
       {{"id", t["id"]}, {"field", "project"}, {"value", work}, {"expectedValue", boardId}});
    EXPECT_EQ(findTask(t["id"])["boardId"], work);
    EXPECT_EQ(findTask(t["id"])["status"], "To do");
}

TEST_F(CompanionOpsTest, ArchiveDeletionAndEmptyTrashTouchOnlyWhatTheyName)
{
    const Value open = task(boardId, "Open");
    const Value old = archived("Old");
    EXPECT_EQ(code("companion_delete_archived_task", {{"id", open["id"]}, {"expectedRevision", open["revision"]}}),
              "INVALID_STATE");
    EXPECT_EQ(code("companion_delete_archived_task", {{"id", old["id"]}, {"expectedRevision", 99}}), "CONFLICT");
    ok("companion_delete_archived_task", {{"id", old["id"]}, {"expectedRevision", old["revision"]}});
    EXPECT_TRUE(findTask(old["id"]).is_null());
    EXPECT_EQ(code("companion_delete_archived_task", {{"id", old["id"]}, {"expectedRevision", old["revision"]}}),
              "NOT_FOUND");

    const Value a = task(boardId, "A");
    const Value b = task(boardId, "B");
    ok("trash_task", {{"id", a["id"]}, {"expectedRevision", a["revision"]}});
    ok("trash_task", {{"id", b["id"]}, {"expectedRevision", b["revision"]}});
    const std::int64_t revision = workspaceRevision();
    EXPECT_EQ(code("companion_empty_trash", {{"expectedRevision", revision - 1}}), "CONFLICT");
    EXPECT_FALSE(findTask(a["id"]).is_null());
    const Value emptied = ok("companion_empty_trash", {{"expectedRevision", revision}});
    EXPECT_EQ(emptied["revision"], revision + 1);
    EXPECT_TRUE(findTask(a["id"]).is_null());
    EXPECT_TRUE(findTask(b["id"]).is_null());
    EXPECT_FALSE(findTask(open["id"]).is_null());
}

TEST_F(CompanionOpsTest, AReorderNeedsAnAnchorInThatProjectAndColumn)
{
    const Value one = task(boardId, "One");
    const Value two = task(boardId, "Two");
    const Value three = task(boardId, "Three");
    const Value done = task(boardId, "Done", "Done");
    const std::string work = board("Work");
    ASSERT_EQ(column(boardId, "To do"), (std::vector<std::string>{"Three", "Two", "One"}));

    const auto reorder = [&](const Value &t, const Value &anchor, bool before, const std::string &status,
                             const std::string &project) {
        return Value{{"id", t["id"]}, {"boardId", project}, {"status", status}, {"anchorId", anchor["id"]},
                     {"before", before}};
    };
    EXPECT_EQ(code("companion_reorder_task", reorder(one, done, true, "To do", boardId)), "INVALID_ARGUMENT");
    EXPECT_EQ(code("companion_reorder_task", reorder(one, two, true, "To do", work)), "INVALID_ARGUMENT");
    EXPECT_EQ(code("companion_reorder_task", reorder(one, one, true, "To do", boardId)), "INVALID_ARGUMENT");

    const std::int64_t revision = workspaceRevision();
    const Value reply = ok("companion_reorder_task", reorder(one, three, true, "To do", boardId));
    EXPECT_EQ(column(boardId, "To do"), (std::vector<std::string>{"One", "Three", "Two"}));
    // Only the order moved: the task's own revision stays for open editors.
    EXPECT_EQ(reply["revision"], revision + 1);
    EXPECT_EQ(findTask(one["id"])["revision"], one["revision"]);

    ok("companion_reorder_task", reorder(two, done, false, "Done", boardId));
    EXPECT_EQ(findTask(two["id"])["status"], "Done");
    EXPECT_EQ(column(boardId, "Done"), (std::vector<std::string>{"Done", "Two"}));
}

TEST_F(CompanionOpsTest, ThePhoneSnapshotCarriesEveryTaskWithItsPages)
{
    const Value t = task(boardId, "Busy");
    for (int i = 0; i < 22; ++i)
        ok("update_task", {{"id", t["id"]}, {"expectedRevision", findTask(t["id"])["revision"]},
                           {"notes", "Edit " + std::to_string(i)}});
    const std::string bytes = "hello phone";
    ok("attach_task_file", {{"taskId", t["id"]},
                            {"name", "note.txt"},
                            {"contentType", "text/plain"},
                            {"base64", pairwell::json::base64Encode(pairwell::json::Bytes(bytes.begin(), bytes.end()))}});
    ok("add_user_comment", {{"taskId", t["id"]}, {"text", "Look"}, {"notifyAgent", false}});
    const Value gone = task(boardId, "Gone");
    ok("trash_task", {{"id", gone["id"]}, {"expectedRevision", gone["revision"]}});
    const Value old = archived("Old");

    const Value phone = ok("native_phone_snapshot");
    for (const char *key : {"workspace", "defaultAgent", "availableAgents", "agentConnectionReady", "agentModels",
                            "commentsByTask", "filesByTask", "historyByTask", "activityByTask"})
        EXPECT_TRUE(phone.contains(key)) << key;
    EXPECT_EQ(phone["workspace"]["tasks"].size(), 3u) << "deleted and archived tasks are sent too";
    EXPECT_EQ(phone["agentConnectionReady"], false);
    const std::string id = t["id"];
    EXPECT_EQ(phone["historyByTask"][id]["entries"].size(), 20u);
    EXPECT_TRUE(phone["historyByTask"][id].contains("nextBefore"));
    EXPECT_EQ(phone["activityByTask"][id]["entries"].size(), 20u);
    ASSERT_EQ(phone["commentsByTask"][id].size(), 1u);
    const Value comment = phone["commentsByTask"][id][0];
    EXPECT_EQ(comment["text"], "Look");
    EXPECT_FALSE(comment.contains("images")) << "only the phone's comment keys";
    EXPECT_EQ(phone["commentsByTask"][old["id"].get<std::string>()], Value::array());

    ASSERT_EQ(phone["filesByTask"][id].size(), 1u);
    const Value file = phone["filesByTask"][id][0];
    EXPECT_EQ(file["byteCount"], bytes.size());
    // The file read back is exactly the bytes its listed digest names.
    const Value read = ok("read_task_file", {{"taskId", id}, {"fileId", file["id"]}});
    const auto back = pairwell::json::base64Decode(read["base64"].get<std::string>());
    ASSERT_TRUE(back);
    std::string digest;
    for (const auto b : pairwell::crypto::sha256(*back)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        digest += hex;
    }
    EXPECT_EQ(file["sha256"], digest);
    EXPECT_EQ(code("read_task_file", {{"taskId", id}, {"fileId", "gone"}}), "NOT_FOUND");
}

// A file's name is only shown and names its cache copy: one that could not
// be a file name is refused before it is stored.
TEST_F(CompanionOpsTest, AnAttachedFilesNameIsAFileName)
{
    const Value t = task(boardId, "Files");
    struct Row
    {
        std::string name;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"report.pdf", true},       {" spaced .txt", true},     {std::string(240, 'n'), true},
        {"", false},                {" \n ", false},            {".", false},
        {"..", false},              {"a/b", false},              {"a\\b", false},
        {"a:b", false},             {"tab\tname", false},       {std::string(241, 'n'), false},
        {"zero\u200bwidth", false}, {std::string("nul\0x", 5), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Value input{{"taskId", t["id"]}, {"name", row.name}, {"contentType", "text/plain"}, {"base64", "aGk="}};
        if (row.accepted)
            EXPECT_EQ(ok("attach_task_file", input)["attachment"]["name"], row.name);
        else
            EXPECT_EQ(code("attach_task_file", input), "INVALID_ARGUMENT");
    }
}

TEST_F(CompanionOpsTest, ThePhonesActivityPagesByTwenty)
{
    const Value t = task(boardId, "Busy");
    for (int i = 0; i < 25; ++i)
        ok("update_task", {{"id", t["id"]}, {"expectedRevision", findTask(t["id"])["revision"]},
                           {"notes", "Edit " + std::to_string(i)}});
    const Value first = ok("native_phone_activity", {{"taskId", t["id"]}, {"limit", 20}});
    ASSERT_EQ(first["entries"].size(), 20u);
    const Value second =
        ok("native_phone_activity", {{"taskId", t["id"]}, {"limit", 20}, {"beforeSequence", first["nextBefore"]}});
    EXPECT_FALSE(second["entries"].empty());
    EXPECT_LT(second["entries"][0]["sequence"].get<std::int64_t>(),
              first["entries"][19]["sequence"].get<std::int64_t>());
    EXPECT_EQ(code("native_phone_activity", {{"taskId", "nobody"}, {"limit", 20}}), "NOT_FOUND");
}

TEST_F(CompanionOpsTest, APhoneRestoreReadsHistoryID)
{
    const Value t = task(boardId, "Before");
    ok("update_task", {{"id", t["id"]}, {"expectedRevision", t["revision"]}, {"title", "After"}});
    const Value history = ok("get_task_history", {{"id", t["id"]}, {"limit", 20}});
    const Value &oldest = history["entries"].back();
    const Value reply = mutate("restore_task_revision",
                               {{"id", t["id"]},
                                {"historyID", oldest["id"]},
                                {"expectedRevision", findTask(t["id"])["revision"]}},
                               "phone:restore");
    EXPECT_EQ(findTask(t["id"])["title"], "Before");
    EXPECT_EQ(reply["revision"], findTask(t["id"])["revision"]);
}

TEST_F(CompanionOpsTest, AHandOffNeedsAConversationToHandOver)
{
    const Value t = task(boardId, "Fresh");
    EXPECT_EQ(code("native_phone_handoff", {{"taskId", t["id"]}, {"agent", "codex"}, {"requestKey", "phone:h1"}}),
              "HANDOFF_UNAVAILABLE");
    EXPECT_EQ(code("native_phone_handoff", {{"taskId", "nobody"}, {"agent", "codex"}, {"requestKey", "phone:h2"}}),
              "NOT_FOUND");
    EXPECT_EQ(code("native_phone_handoff", {{"taskId", t["id"]}, {"agent", "nobody"}, {"requestKey", "phone:h3"}}),
              "INVALID_ARGUMENT");
}

// The checks that come before a paired command reaches any run.
TEST_F(CompanionOpsTest, APairedCommandIsRefusedBeforeItReachesARun)
{
    const Value t = task(boardId, "Paired");
    const std::string fingerprint(64, 'a');
    const auto message = [&](const std::function<void(Value &)> &change) {
        Value input{{"taskId", t["id"]},
                    {"expectedRevision", t["revision"]},
                    {"runId", "5C1C3C5E-0000-4000-8000-000000000001"},
                    {"commandId", "0b0f2f6e-0000-4000-8000-000000000002"},
                    {"expiresAt", "2099-01-01T00:00:00Z"},
                    {"text", "Hello"},
                    {"fingerprint", fingerprint},
                    {"requestKey", "paired:DEV:1:CMD"}};
        change(input);
        return input;
    };
    struct Row
    {
        const char *name;
        std::function<void(Value &)> change;
        const char *code;
    };
    const std::vector<Row> rows = {
        {"expired", [](Value &v) { v["expiresAt"] = "2020-01-01T00:00:00Z"; }, "COMMAND_EXPIRED"},
        {"blank text", [](Value &v) { v["text"] = " \n "; }, "INVALID_ARGUMENT"},
        {"text too long", [](Value &v) { v["text"] = std::string(10'001, 'x'); }, "INVALID_ARGUMENT"},
        {"fingerprint upper case", [&](Value &v) { v["fingerprint"] = std::string(64, 'A'); }, "INVALID_ARGUMENT"},
        {"expiry not a date", [](Value &v) { v["expiresAt"] = "tomorrow"; }, "INVALID_ARGUMENT"},
        {"task gone", [](Value &v) { v["taskId"] = "nobody"; }, "NOT_FOUND"},
        {"task moved on", [](Value &v) { v["expectedRevision"] = 99; }, "CONFLICT"},
        {"not the task's run", [](Value &) {}, "STALE_RUN"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(code("native_accept_paired_message", message(row.change)), row.code);
    }
    // The longest text is taken as far as the text goes (UTF-16 units: "😀" is two).
    Value longest = message([](Value &v) {
        std::string text;
        for (int i = 0; i < 5'000; ++i)
            text += "😀";
        v["text"] = text;
    });
    EXPECT_EQ(code("native_accept_paired_message", longest), "STALE_RUN");

    Value stop = message([](Value &) {});
    stop.erase("text");
    EXPECT_EQ(code("native_accept_paired_stop", stop), "STALE_RUN");
    Value answer = stop;
    answer["requestId"] = "R";
    answer["requestDigest"] = fingerprint;
    EXPECT_EQ(code("native_accept_paired_answer", answer), "INVALID_ARGUMENT") << "neither allow nor choices";
    answer["allow"] = true;
    EXPECT_EQ(code("native_accept_paired_answer", answer), "STALE_RUN");
}

TEST_F(CompanionOpsTest, APairedThreadReadNamesAMovedTaskOrRun)
{
    const Value t = task(boardId, "Thread");
    const Value page{{"taskId", t["id"]}, {"runId", "nobody"}, {"expectedRevision", t["revision"]}};
    EXPECT_EQ(code("native_paired_thread_page", page), "NOT_FOUND");
    Value stale = page;
    stale["expectedRevision"] = 99;
    EXPECT_EQ(code("native_watch_paired_thread", stale), "CONFLICT");
}

TEST_F(CompanionOpsTest, APairedCouncilRequestIsAnsweredInTheDevicesForm)
{
    const Value t = task(boardId, "Council");
    const auto council = [&](const Value &operation, const std::string &key, const std::string &runId = "latest") {
        return Value{{"taskId", t["id"]},
                     {"runId", runId},
                     {"expectedRevision", t["revision"]},
                     {"operation", operation},
                     {"requestKey", key}};
    };
    const Value options = ok("native_paired_council", council({{"action", "options"}}, "paired:D:1:A"));
    EXPECT_EQ(options["taskID"], t["id"]);
    EXPECT_EQ(options["runID"], "latest");
    EXPECT_EQ(options["action"], "options");
    EXPECT_EQ(options["seats"].size(), 3u);
    EXPECT_EQ(options["seats"][0]["agent"], "claude-code");
    EXPECT_EQ(options["files"], Value::array());

    const Value status = ok("native_paired_council", council({{"action", "status"}}, "paired:D:1:B"));
    EXPECT_FALSE(status.contains("run"));
    // A repeated command gets its first answer, whatever happened since.
    EXPECT_EQ(ok("native_paired_council", council({{"action", "status"}}, "paired:D:1:B")), status);

    EXPECT_EQ(code("native_paired_council", council({{"action", "cancel"}, {"fingerprint", std::string(64, 'a')}},
                                                    "paired:D:1:C", "0D0D0D0D-0000-4000-8000-000000000000")),
              "NOT_FOUND");
    Value stale = council({{"action", "options"}}, "paired:D:1:E");
    stale["expectedRevision"] = 99;
    EXPECT_EQ(code("native_paired_council", stale), "CONFLICT");
    EXPECT_EQ(code("native_paired_council", council({{"action", "shout"}}, "paired:D:1:F")), "INVALID_ARGUMENT");
}

} // namespace
