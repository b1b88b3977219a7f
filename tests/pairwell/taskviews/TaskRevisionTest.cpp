#include "pairwell/taskviews/TaskRevision.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

TaskRevision revision(std::string id, std::int64_t version, std::string title = "Fix login")
{
    return TaskRevision{.id = std::move(id),
                        .version = version,
                        .savedAt = "2026-12-14T05:44:11.123Z",
                        .action = "update_task",
                        .origin = "Mac",
                        .changedFields = {"title"},
                        .state = TaskRevisionState{.title = std::move(title),
                                                   .notes = "",
                                                   .definitionOfDone = "",
                                                   .planMarkdown = "",
                                                   .issueType = IssueType::bug,
                                                   .projectID = "p1",
                                                   .projectName = "Web",
                                                   .taskKey = std::nullopt,
                                                   .status = PhoneTaskStatus::sent,
                                                   .priority = PhoneTaskPriority::high,
                                                   .dueDate = std::nullopt,
                                                   .position = 3,
                                                   .archived = false,
                                                   .trashed = false}};
}

TaskHistoryPage page(std::int64_t newest, std::int64_t oldest, std::int64_t rev, std::optional<std::int64_t> cursor,
                     std::string taskID = "t1")
{
    TaskHistoryPage out{.taskID = std::move(taskID), .revision = rev, .entries = {}, .nextBefore = cursor};
    for (std::int64_t v = newest; v >= oldest; --v)
        out.entries.push_back(revision("r" + std::to_string(v), v));
    return out;
}

std::vector<std::int64_t> versions(const TaskHistoryPage &p)
{
    std::vector<std::int64_t> out;
    for (const auto &e : p.entries)
        out.push_back(e.version);
    return out;
}

} // namespace

TEST(TaskHistoryCoding, WritesGoldenJsonAndLeavesAbsentKeysOut)
{
    const TaskHistoryPage original = page(2, 2, 9, std::nullopt);
    const std::string text = json::write(encode(original), {.escapeSlashes = false});
    EXPECT_EQ(text, R"({"entries":[{"action":"update_task","changedFields":["title"],"id":"r2","origin":"Mac",)"
                    R"("savedAt":"2026-12-14T05:44:11.123Z","state":{"archived":false,"definitionOfDone":"",)"
                    R"("issueType":"Bug","notes":"","planMarkdown":"","position":3,"priority":"High",)"
                    R"("projectID":"p1","projectName":"Web","status":"Sent to agent","title":"Fix login",)"
                    R"("trashed":false},"version":2}],"revision":9,"taskID":"t1"})");
    EXPECT_EQ(json::decodeAs<TaskHistoryPage>(json::parse(text)), original);

    json::Value withNulls = json::parse(text);
    withNulls["nextBefore"] = nullptr;
    withNulls["entries"][0]["state"]["taskKey"] = nullptr;
    withNulls["entries"][0]["state"]["dueDate"] = nullptr;
    withNulls["unknown"] = 1;
    EXPECT_EQ(json::decodeAs<TaskHistoryPage>(withNulls), original);

    TaskHistoryPage full = original;
    full.nextBefore = 1;
    full.entries[0].state.taskKey = "ABC-001";
    full.entries[0].state.dueDate = "2026-12-31";
    EXPECT_EQ(json::decodeAs<TaskHistoryPage>(encode(full)), full);
}

TEST(TaskHistoryCoding, OneBadValueFailsTheWholePage)
{
    const json::Value good = encode(page(3, 1, 9, 1));
    const struct
    {
        const char *pointer;
        json::Value value;
    } cases[] = {
        {"/entries/1/state/status", "sent"},
        {"/entries/1/state/status", "In Progress"},
        {"/entries/1/state/priority", "none"},
        {"/entries/1/state/issueType", "bug"},
        {"/entries/1/state/position", 1.5},
        {"/entries/1/state/archived", "false"},
        {"/entries/1/changedFields", "title"},
        {"/entries/1/version", nullptr},
        {"/nextBefore", "1"},
        {"/revision", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pointer);
        json::Value bad = good;
        bad[json::Value::json_pointer(c.pointer)] = c.value;
        EXPECT_THROW(json::decodeAs<TaskHistoryPage>(bad), json::DecodeError);
    }
    for (const char *key : {"title", "notes", "definitionOfDone", "planMarkdown", "issueType", "projectID",
                            "projectName", "status", "priority", "position", "archived", "trashed"}) {
        SCOPED_TRACE(key);
        json::Value bad = good;
        bad["entries"][0]["state"].erase(key);
        EXPECT_THROW(json::decodeAs<TaskHistoryPage>(bad), json::DecodeError);
    }
}

TEST(TaskRevisionTexts, Summary)
{
    const struct
    {
        const char *action;
        std::vector<std::string> fields;
        const char *summary;
    } cases[] = {
        {"create_task", {"title"}, "Task created"},
        {"capture_task", {}, "Task created"},
        {"history_started", {"title"}, "History started with the current task"},
        {"restore_task_revision", {"status"}, "Restored a previous revision"},
        {"update_task", {"status", "bogus", "title"}, "Status, Title"},
        {"update_task", {"title", "title"}, "Title, Title"},
        {"move_task", {}, ""},
        {"Create_task", {"definitionOfDone", "position", "trashed"}, "Definition of done, Order, Trash"},
        {"update_task",
         {"planMarkdown", "projectID", "projectName", "taskKey"},
         "Plan, Project, Project name, Task ID"},
    };
    for (const auto &c : cases) {
        TaskRevision r = revision("r", 1);
        r.action = c.action;
        r.changedFields = c.fields;
        EXPECT_EQ(r.summary(), c.summary) << c.action;
    }
}

TEST(TaskRevisionRestore, NeverRestoresTheSentState)
{
    TaskRevisionState state = revision("r", 1).state;
    const std::pair<PhoneTaskStatus, PhoneTaskStatus> cases[] = {{PhoneTaskStatus::sent, PhoneTaskStatus::todo},
                                                                 {PhoneTaskStatus::todo, PhoneTaskStatus::todo},
                                                                 {PhoneTaskStatus::working, PhoneTaskStatus::working},
                                                                 {PhoneTaskStatus::done, PhoneTaskStatus::done}};
    for (const auto &[stored, restored] : cases) {
        state.status = stored;
        EXPECT_EQ(state.restoredStatus(), restored);
    }
}

TEST(TaskHistoryMerge, JoinsPagesOfOneTaskOnly)
{
    // The version-6 revision both pages hold keeps the receiver's copy.
    TaskHistoryPage first = page(10, 6, 12, 6);
    first.entries.back().state.title = "as first seen";
    const TaskHistoryPage older = page(6, 2, 13, std::nullopt);
    const TaskHistoryPage merged = first.merging(older);
    EXPECT_EQ(versions(merged), (std::vector<std::int64_t>{10, 9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(merged.entries[4].state.title, "as first seen");
    EXPECT_EQ(merged.revision, 13);
    EXPECT_EQ(merged.nextBefore, std::nullopt);
    EXPECT_EQ(merged.taskID, "t1");

    EXPECT_EQ(first.merging(page(5, 1, 20, 1, "t2")), first);

    const TaskHistoryPage empty{.taskID = "t1", .revision = 1, .entries = {}, .nextBefore = 3};
    const TaskHistoryPage withEmpty = first.merging(empty);
    EXPECT_EQ(withEmpty.entries, first.entries);
    EXPECT_EQ(withEmpty.nextBefore, 3);
    EXPECT_EQ(withEmpty.revision, 12);
}
