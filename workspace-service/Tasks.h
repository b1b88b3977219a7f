#pragma once

#include "service/records/WorkItem.h"
#include "workspace-service/Context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

// One stored task, as its table row holds it.
struct TaskRow
{
    std::string id;
    std::optional<std::string> taskKey;
    std::string boardId;
    std::string title;
    std::string notes;
    std::optional<std::string> planMarkdown;
    std::optional<pairwell::IssueType> issueType;
    WorkStatus status = WorkStatus::todo;
    Priority priority = Priority::none;
    std::string definitionOfDone;
    std::optional<std::string> dueDate;
    std::int64_t position = 0;
    std::int64_t allOrder = 0;
    bool deleted = false;
    std::optional<std::string> deletedAt;
    std::optional<std::string> archivedAt;
    std::int64_t revision = 0;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> recordedCompletionAt;
    std::int64_t commentCount = 0;
    std::int64_t imageCount = 0;
    std::int64_t historyVersion = 0;
    std::int64_t activitySequence = 0;
};

#define QUILLMERE_TASK_COLUMNS                                                                                         \
    "id, task_key, board_id, title, notes, plan_markdown, issue_type, status, priority, definition_of_done, "          \
    "due_date, position, all_order, deleted, deleted_at, archived_at, revision, created_at, updated_at, "              \
    "recorded_completion_at, comment_count, image_count, history_version, activity_sequence"

TaskRow readTask(const Statement &row);
std::optional<TaskRow> loadTask(Database &db, std::string_view id);
// NOT_FOUND when the task does not exist.
TaskRow requireTask(Database &db, std::string_view id);
void insertTask(Database &db, const TaskRow &task);
void saveTask(Database &db, const TaskRow &task);
// The WorkItem form of a task.
WorkItem toWorkItem(TaskRow task);
Value taskJson(const TaskRow &task);
void appendTaskJson(Value &array, TaskRow task);

// CONFLICT with the current task unless its revision is `expected`.
void expectRevision(const TaskRow &task, std::int64_t expected);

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
