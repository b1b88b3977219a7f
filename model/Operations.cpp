#include "model/Operations.h"

#include "model/MoveDecisions.h"
#include "pairwell/json/Uuid.h"

namespace quillmere::ops {

namespace {

json::Value text(std::string_view s)
{
    return std::string(s);
}

std::string macKey()
{
    return "mac:" + pairwell::newUuidText();
}

json::Value newTaskInput(const NewTask &task)
{
    json::Value input = {
        {"boardId", task.boardId},
        {"title", task.title},
        {"notes", task.notes},
        {"status", text(json::textOf(task.status))},
        {"priority", text(json::textOf(task.priority))},
        {"issueType", text(pairwell::json::textOf(task.issueType))},
    };
    if (task.definitionOfDone)
        input["definitionOfDone"] = *task.definitionOfDone;
    if (task.planMarkdown)
        input["planMarkdown"] = *task.planMarkdown;
    return input;
}

json::Value taskChangesInput(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes)
{
    json::Value input = {{"id", id}, {"expectedRevision", expectedRevision}};
    if (changes.title)
        input["title"] = *changes.title;
    if (changes.notes)
        input["notes"] = *changes.notes;
    if (changes.definitionOfDone)
        input["definitionOfDone"] = *changes.definitionOfDone;
    if (changes.issueType)
        input["issueType"] = text(pairwell::json::textOf(*changes.issueType));
    if (changes.priority)
        input["priority"] = text(json::textOf(*changes.priority));
    if (changes.dueDate)
        input["dueDate"] = *changes.dueDate ? json::Value(**changes.dueDate) : json::Value(nullptr);
    return input;
}

json::Value idAndRevision(const std::string &id, std::int64_t expectedRevision)
{
    return {{"id", id}, {"expectedRevision", expectedRevision}};
}

} // namespace

Call<std::optional<Workspace>> snapshot()
{
    return {.name = "snapshot", .input = json::Value::object()};
}

Mutate setPreferences(json::Value values)
{
    return {.name = "set_preferences", .input = std::move(values)};
}

Write<BoardResponse> createBoard(const std::string &name)
{
    return {.name = "create_board", .input = {{"name", name}}};
}

Mutate renameBoard(const std::string &id, std::int64_t expectedRevision, const std::string &name)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["name"] = name;
    return {.name = "rename_board", .input = std::move(input)};
}

Mutate setBoardIcon(const std::string &id, std::int64_t expectedRevision, const std::optional<std::string> &icon)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["icon"] = icon ? json::Value(*icon) : json::Value(nullptr);
    return {.name = "set_board_icon", .input = std::move(input)};
}

Mutate deleteBoard(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = "delete_board", .input = idAndRevision(id, expectedRevision)};
}

Request<ItemResponse, Road::saveNewTask> createTask(const NewTask &task)
{
    return {.name = "create_task", .input = newTaskInput(task)};
}

Stage createTaskForAgent(const NewTask &task)
{
    json::Value input = newTaskInput(task);
    input["requestKey"] = macKey();
    return {.name = "create_task", .input = std::move(input)};
}

Call<ItemResponse> getTask(const std::string &id)
{
    return {.name = "get_task", .input = {{"id", id}}};
}

Write<ItemResponse> updateTask(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes)
{
    return {.name = "update_task", .input = taskChangesInput(id, expectedRevision, changes)};
}

Mutate updateTaskQuietly(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes)
{
    return {.name = "update_task", .input = taskChangesInput(id, expectedRevision, changes)};
}

Mutate moveTask(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board,
                const std::optional<std::string> &anchor, bool before)
{
    json::Value input = moveTaskInput(task, status, board, anchor, before);
    input["requestKey"] = macKey();
    return {.name = "move_task", .input = std::move(input)};
}

Call<EmptyResponse> moveTaskToAgent(const WorkItem &task, const std::string &agent,
                                    const std::optional<std::string> &model, const std::optional<std::string> &effort,
                                    const std::string &dispatchComment)
{
    json::Value input = moveTaskInput(task, WorkStatus::sent, std::nullopt, std::nullopt, true);
    input["agent"] = agent;
    if (model)
        input["model"] = *model;
    if (effort)
        input["effort"] = *effort;
    input["dispatchComment"] = dispatchComment;
    input["requestKey"] = "mac:composer:" + pairwell::newUuidText();
    return {.name = "move_task", .input = std::move(input)};
}

Mutate reorderTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds,
                    const std::string &boardId)
{
    return {.name = "reorder_tasks",
            .input = {{"status", text(json::textOf(status))},
                      {"expectedRevision", expectedRevision},
                      {"taskIds", taskIds},
                      {"boardId", boardId}}};
}

Mutate reorderAllTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds)
{
    return {.name = "reorder_all_tasks",
            .input = {
                {"status", text(json::textOf(status))}, {"expectedRevision", expectedRevision}, {"taskIds", taskIds}}};
}

Write<ItemResponse> trashTask(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = "trash_task", .input = idAndRevision(id, expectedRevision)};
}

Mutate restoreTask(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = "restore_task", .input = idAndRevision(id, expectedRevision)};
}

Mutate forceCompleteTask(const std::string &id)
{
    return {.name = "force_complete_task", .input = {{"id", id}}};
}

Mutate setTaskPlan(const std::string &id, const std::string &expectedMarkdown, const std::string &markdown)
{
    return {.name = "set_task_plan",
            .input = {{"id", id}, {"expectedMarkdown", expectedMarkdown}, {"markdown", markdown}}};
}

Mutate manageArchivedTasks(const std::vector<std::string> &taskIds, std::int64_t expectedRevision, bool permanently)
{
    return {.name = "manage_archived_tasks",
            .input = {{"taskIds", taskIds}, {"expectedRevision", expectedRevision}, {"permanently", permanently}}};
}

Mutate companionOrganizeTask(const std::string &id, const std::string &destination)
{
    return {.name = "companion_organize_task", .input = {{"id", id}, {"destination", destination}}};
}

Mutate addUserComment(const std::string &taskId, const std::string &text, const std::vector<DraftImage> &images,
                      bool notifyAgent, const std::string &requestKey)
{
    json::Value list = json::Value::array();
    for (const DraftImage &image : images)
        list.push_back({{"name", image.name}, {"mimeType", image.mimeType}, {"data", image.data}});
    return {.name = "add_user_comment",
            .input = {{"taskId", taskId},
                      {"text", text},
                      {"images", std::move(list)},
                      {"notifyAgent", notifyAgent},
                      {"requestKey", requestKey}}};
}

Call<EmptyResponse> addComposerComment(const std::string &taskId, const std::string &text)
{
    return {.name = "add_user_comment",
            .input = {{"taskId", taskId},
                      {"text", QString::fromStdString(text).trimmed().toStdString()},
                      {"notifyAgent", true},
                      {"requestKey", "mac:composer:" + pairwell::newUuidText()}}};
}

Mutate retryTaskComment(const std::string &id)
{
    return {.name = "retry_task_comment", .input = {{"id", id}}};
}

Call<EmptyResponse> withdrawRevisionRequest(const std::string &taskId, const std::string &commentId)
{
    return {.name = "withdraw_revision_request",
            .input = {{"taskId", taskId}, {"id", commentId}, {"requestKey", macKey()}}};
}

Call<std::optional<DraftImage>> readCommentImage(const std::string &imageId)
{
    return {.name = "read_comment_image", .input = {{"imageId", imageId}}};
}

json::Value attachTaskFileInput(const std::string &taskId, const std::string &name, const std::string &contentType,
                                const std::string &base64)
{
    return {
        {"taskId", taskId}, {"name", name}, {"contentType", contentType}, {"base64", base64}, {"requestKey", macKey()}};
}

Mutate restoreTaskRevision(const std::string &id, const std::string &historyID, std::int64_t expectedRevision)
{
    return {.name = "restore_task_revision",
            .input = {{"id", id}, {"historyID", historyID}, {"expectedRevision", expectedRevision}}};
}

Request<Preview, Road::preview> previewDestructiveAction(const std::string &action,
                                                         const std::optional<std::string> &path,
                                                         const std::optional<std::vector<std::string>> &taskIds)
{
    json::Value input = {{"action", action}};
    if (path)
        input["path"] = *path;
    if (taskIds)
        input["taskIds"] = *taskIds;
    return {.name = "preview_destructive_action", .input = std::move(input)};
}

Call<EmptyResponse> cancelRestore()
{
    return {.name = "native_cancel_restore", .input = json::Value::object()};
}

Write<PathResponse> createBackup(const std::string &destination)
{
    return {.name = "create_backup", .input = {{"destination", destination}, {"format", "json"}}};
}

Call<Preview> previewElectron()
{
    return {.name = "native_preview_electron", .input = json::Value::object()};
}

Call<std::optional<EmptyResponse>> windowState(bool visible)
{
    return {.name = "native_window_state", .input = {{"visible", visible}}};
}

Request<EmptyResponse, Road::enqueue> saveDraft(const std::string &taskId, const std::string &text)
{
    return {.name = "native_task_save_draft", .input = {{"task", taskId}, {"text", text}}};
}

} // namespace quillmere::ops
