#pragma once

// Every workspace, board, task, comment, history, destructive-action and
// window operation the app sends, each as a typed request that names its
// method, its input and the road it takes. Builders leave a value the caller
// does not have out of the input (never null) unless the operation reads
// null as "clear" ("icon", "dueDate").
//
// Replies defined by the views that use them (project folders, comment
// lists, history pages, …) are the builder's template argument.

#include "pairwell/json/Json.h"
#include "pairwell/taskviews/IssueType.h"
#include "service/Responses.h"
#include "service/records/Comments.h"
#include "service/records/Preview.h"
#include "service/records/Responses.h"
#include "service/records/Workspace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::ops {

namespace json = pairwell::json;

// What is added to the input and what follows the reply.
enum class Road {
    call,        // the typed call: nothing added, no refresh
    write,       // "requestKey" added when absent, snapshot refreshed after success
    mutate,      // a write whose reply is not read ("create_task" goes to saveNewTask)
    saveNewTask, // "create_task" or "capture_task", refresh scheduled
    stage,       // waits for the Send sheet, then goes through mutate
    preview,     // a call that opens the destructive-action preview sheet
    enqueue,     // a raw request line whose reply is not decoded
};

template <class ReplyType, Road R> struct Request
{
    using Reply = ReplyType;
    static constexpr Road road = R;

    std::string name;
    json::Value input = json::Value::object();
};

template <class Reply> using Call = Request<Reply, Road::call>;
template <class Reply> using Write = Request<Reply, Road::write>;
using Mutate = Request<EmptyResponse, Road::mutate>;
using Stage = Request<EmptyResponse, Road::stage>;

// Workspace and boards.
Call<std::optional<Workspace>> snapshot();
// The model adds "expectedRevision" from the snapshot (WorkspaceModel::preferences).
Mutate setPreferences(json::Value values);
Write<BoardResponse> createBoard(const std::string &name);
Mutate renameBoard(const std::string &id, std::int64_t expectedRevision, const std::string &name);
Mutate setBoardIcon(const std::string &id, std::int64_t expectedRevision, const std::optional<std::string> &icon);
Mutate deleteBoard(const std::string &id, std::int64_t expectedRevision);
template <class ProjectFolder> Call<ProjectFolder> getProjectFolder(const std::string &id)
{
    return {.name = "get_project_folder", .input = {{"id", id}}};
}
template <class ProjectFolder>
Write<ProjectFolder> setProjectFolder(const std::string &id, std::int64_t expectedRevision,
                                      const std::string &workingFolder)
{
    return {.name = "set_project_folder",
            .input = {{"id", id}, {"expectedRevision", expectedRevision}, {"workingFolder", workingFolder}}};
}

// Tasks.
struct NewTask
{
    std::string boardId;
    std::string title;
    std::string notes;
    std::optional<std::string> definitionOfDone;
    WorkStatus status = WorkStatus::todo;
    Priority priority = Priority::none;
    pairwell::IssueType issueType = pairwell::IssueType::issue;
    std::optional<std::string> planMarkdown;
};
// "capture_task" when the model is given a new project name.
Request<ItemResponse, Road::saveNewTask> createTask(const NewTask &task);
// A new task that goes straight to an agent: staged, carrying its own key.
Stage createTaskForAgent(const NewTask &task);
Call<ItemResponse> getTask(const std::string &id);

// Only the fields that changed are sent; a due date of null clears it.
struct TaskChanges
{
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<std::string> definitionOfDone;
    std::optional<pairwell::IssueType> issueType;
    std::optional<Priority> priority;
    std::optional<std::optional<std::string>> dueDate; // outer: changed; inner none: cleared
};
Write<ItemResponse> updateTask(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes);
Mutate updateTaskQuietly(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes);
// A board move; a move into "Sent to agent" goes through the model's move,
// which stages it.
Mutate moveTask(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board = {},
                const std::optional<std::string> &anchor = {}, bool before = true);
// From the conversation composer: sent at once with the agent chosen there.
Call<EmptyResponse> moveTaskToAgent(const WorkItem &task, const std::string &agent,
                                    const std::optional<std::string> &model, const std::optional<std::string> &effort,
                                    const std::string &dispatchComment);
Mutate reorderTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds,
                    const std::string &boardId);
Mutate reorderAllTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds);
Write<ItemResponse> trashTask(const std::string &id, std::int64_t expectedRevision);
Mutate restoreTask(const std::string &id, std::int64_t expectedRevision);
Mutate forceCompleteTask(const std::string &id);
Mutate setTaskPlan(const std::string &id, const std::string &expectedMarkdown, const std::string &markdown);
Mutate manageArchivedTasks(const std::vector<std::string> &taskIds, std::int64_t expectedRevision, bool permanently);
Mutate companionOrganizeTask(const std::string &id, const std::string &destination);

// Comments, images and files.
template <class CommentsResponse> Call<CommentsResponse> listTaskComments(const std::string &taskId)
{
    return {.name = "list_task_comments", .input = {{"taskId", taskId}}};
}
template <class CommentCheck> Call<CommentCheck> checkTaskComments()
{
    return {.name = "check_task_comments", .input = json::Value::object()};
}
// A revision request from the comment composer, under the key it keeps per draft.
Mutate addUserComment(const std::string &taskId, const std::string &text, const std::vector<DraftImage> &images,
                      bool notifyAgent, const std::string &requestKey);
// From the conversation composer while a run is active: the text trimmed,
// the agent told, a "mac:composer:" key.
Call<EmptyResponse> addComposerComment(const std::string &taskId, const std::string &text);
Mutate retryTaskComment(const std::string &id);
Call<EmptyResponse> withdrawRevisionRequest(const std::string &taskId, const std::string &commentId);
Call<std::optional<DraftImage>> readCommentImage(const std::string &imageId);
template <class FileList> Call<FileList> listTaskFiles(const std::string &taskId)
{
    return {.name = "list_task_files", .input = {{"taskId", taskId}}};
}
json::Value attachTaskFileInput(const std::string &taskId, const std::string &name, const std::string &contentType,
                                const std::string &base64);
template <class Attached, Road R = Road::call>
Request<Attached, R> attachTaskFile(const std::string &taskId, const std::string &name, const std::string &contentType,
                                    const std::string &base64)
{
    static_assert(R == Road::call || R == Road::write);
    return {.name = "attach_task_file", .input = attachTaskFileInput(taskId, name, contentType, base64)};
}
template <class Contents> Call<Contents> readTaskFile(const std::string &taskId, const std::string &fileId)
{
    return {.name = "read_task_file", .input = {{"taskId", taskId}, {"fileId", fileId}}};
}

// History and activity.
inline constexpr std::int64_t kHistoryPageSize = 20;
template <class HistoryPage>
Call<HistoryPage> getTaskHistory(const std::string &id, std::optional<std::int64_t> beforeVersion = std::nullopt)
{
    Call<HistoryPage> r{.name = "get_task_history", .input = {{"id", id}, {"limit", kHistoryPageSize}}};
    if (beforeVersion)
        r.input["beforeVersion"] = *beforeVersion;
    return r;
}
Mutate restoreTaskRevision(const std::string &id, const std::string &historyID, std::int64_t expectedRevision);
template <class ActivityPage>
Call<ActivityPage> listTaskActivity(const std::string &taskId, std::optional<std::int64_t> beforeSequence = {},
                                    const std::optional<std::string> &commentId = {})
{
    Call<ActivityPage> r{.name = "list_task_activity", .input = {{"taskId", taskId}, {"limit", kHistoryPageSize}}};
    if (beforeSequence)
        r.input["beforeSequence"] = *beforeSequence;
    if (commentId)
        r.input["commentId"] = *commentId;
    return r;
}

// Destructive previews and backups.
Request<Preview, Road::preview> previewDestructiveAction(const std::string &action,
                                                         const std::optional<std::string> &path = {},
                                                         const std::optional<std::vector<std::string>> &taskIds = {});
// The sheet keeps its request key, so a repeated confirm reuses it.
template <class RestoreResponse>
Write<RestoreResponse> confirmDestructiveAction(const std::string &token, const std::string &requestKey)
{
    return {.name = "confirm_destructive_action", .input = {{"token", token}, {"requestKey", requestKey}}};
}
Call<EmptyResponse> cancelRestore();
Write<PathResponse> createBackup(const std::string &destination);
Call<Preview> previewElectron();

// Window, updates and search.
Call<std::optional<EmptyResponse>> windowState(bool visible);
template <class UpdateWork> Call<std::optional<UpdateWork>> updateWorkPending()
{
    return {.name = "native_update_work_pending", .input = json::Value::object()};
}
template <class Results> Call<Results> workspaceFind(const std::string &query)
{
    return {.name = "native_workspace_find", .input = {{"query", query}}};
}

// A composer draft, saved without key or refresh.
Request<EmptyResponse, Road::enqueue> saveDraft(const std::string &taskId, const std::string &text);

} // namespace quillmere::ops
