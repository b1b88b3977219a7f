#pragma once

#include "service/records/WorkItem.h"
#include "workspace-service/Columns.h"
#include "workspace-service/Context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

// One stored task: the record the app reads, and what only the service keeps.
struct TaskRow : WorkItem
{
    std::int64_t allOrder = 0; // the place in the order that spans all projects
    std::int64_t historyVersion = 0;
    std::int64_t activitySequence = 0;

    friend bool operator==(const TaskRow &, const TaskRow &) = default;
};

constexpr auto columnsOf(sql::Tag<TaskRow>)
{
    using sql::column;
    using T = TaskRow;
    return sql::Table{"tasks", std::tuple{
                                   column("id", &T::id),
                                   column("task_key", &T::taskKey),
                                   column("board_id", &T::boardId),
                                   column("title", &T::title),
                                   column("notes", &T::notes),
                                   column("plan_markdown", &T::planMarkdown),
                                   column("issue_type", &T::issueType),
                                   column("status", &T::status),
                                   column("priority", &T::priority),
                                   column("definition_of_done", &T::definitionOfDone),
                                   column("due_date", &T::dueDate),
                                   column("position", &T::position),
                                   column("all_order", &T::allOrder),
                                   column("deleted", &T::deleted),
                                   column("deleted_at", &T::deletedAt),
                                   column("archived_at", &T::archivedAt),
                                   column("revision", &T::revision),
                                   column("created_at", &T::createdAt),
                                   column("updated_at", &T::updatedAt),
                                   column("recorded_completion_at", &T::recordedCompletionAt),
                                   column("comment_count", &T::commentCount),
                                   column("image_count", &T::imageCount),
                                   column("history_version", &T::historyVersion),
                                   column("activity_sequence", &T::activitySequence),
                               }};
}

std::optional<TaskRow> loadTask(Database &db, std::string_view id);
// NOT_FOUND when the task does not exist.
TaskRow requireTask(Database &db, std::string_view id);
void insertTask(Database &db, const TaskRow &task);
void saveTask(Database &db, const TaskRow &task);
// The task as the app reads it.
Value taskJson(const TaskRow &task);

// CONFLICT with the current task unless its revision is `expected`.
void expectRevision(const TaskRow &task, std::int64_t expected);
// CONFLICT unless the workspace's revision (orders, trash, archive) is `expected`.
void expectWorkspaceRevision(Ctx &ctx, std::int64_t expected);
// NOT_FOUND unless the project exists.
void requireBoardExists(Database &db, std::string_view boardId);
// A task the user can act on: NOT_FOUND when it is in Trash.
TaskRow requireLiveTask(Database &db, std::string_view id);
// The input's "taskIds"; INVALID_ARGUMENT when one is listed twice.
std::vector<std::string> uniqueIds(const Input &in);

// Sets the status, and the completion time with "Done" (cleared without).
void setStatus(Ctx &ctx, TaskRow &task, WorkStatus status);
// Saves a changed task: one revision, one history entry, one activity line
// (none for an empty summary).
void commitChange(Ctx &ctx, TaskRow &task, const std::vector<std::string> &fields, std::string_view summary);
// "Changed title, notes": the changed fields the activity log names.
std::string fieldsSummary(const std::vector<std::string> &fields);

// The issue type users choose; absent or null is none.
std::optional<pairwell::IssueType> optionalIssueType(const Input &in, std::string_view key);
std::optional<std::string> optionalDueDate(const Input &in, std::string_view key);
std::string checkedTitle(const Input &in);

// Records a saved revision of the task (its history) and bumps nothing.
void recordHistory(Ctx &ctx, TaskRow &task, const std::vector<std::string> &changedFields);
// Appends to the task's activity log; returns the entry id.
std::string recordActivity(Ctx &ctx, TaskRow &task, std::string_view kind, std::string_view summary,
                           std::string_view detail, const std::optional<std::string> &commentId = std::nullopt,
                           const Value &images = Value::array());

// Column placement. Positions leave gaps so a move rewrites one row; a column
// is renumbered only when two neighbours leave no room between them.
std::int64_t topPosition(Database &db, std::string_view boardId, WorkStatus status);
std::int64_t endPosition(Database &db, std::string_view boardId, WorkStatus status);
std::int64_t frontAllOrder(Database &db);
std::int64_t endAllOrder(Database &db);
inline constexpr std::int64_t kGap = 1024;

} // namespace quillmere::workspace
