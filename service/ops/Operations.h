#pragma once

// The app's one road to the workspace service: every operation it sends, each
// as a typed request that names its method, its input, the reply it decodes
// and the road it takes. This header holds the workspace, board, task,
// comment, history, destructive-action and window operations; the agent,
// conversation and settings ones follow in the two headers included at the
// end. Builders leave a value the caller does not have out of the input
// (never null) unless the operation reads null as "clear" ("icon", "dueDate").
//
// A reply whose record comes with a later part of the app is the builder's
// template argument until that record exists.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "service/ops/OperationRequest.h"
#include "service/records/CommentRecords.h"
#include "service/records/Comments.h"
#include "service/records/Preview.h"
#include "service/records/ProjectFolder.h"
#include "service/records/Responses.h"
#include "service/records/RestoreResponse.h"
#include "service/records/TaskFileRecords.h"
#include "service/records/UpdateWork.h"
#include "service/records/Workspace.h"
#include "service/records/WorkspaceSearchResults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere::ops {

// Workspace and boards.
Call<std::optional<Workspace>> snapshot();
// What changed after `since`; stale when the log cannot tell.
Call<WorkspaceChanges> changesSince(const ChangeMark &since);
// The model adds "expectedRevision" from the snapshot (WorkspaceModel::preferences).
Mutate setPreferences(json::Value values);
Write<BoardResponse> createBoard(const std::string &name);
Mutate renameBoard(const std::string &id, std::int64_t expectedRevision, const std::string &name);
Mutate setBoardIcon(const std::string &id, std::int64_t expectedRevision, const std::optional<std::string> &icon);
Mutate deleteBoard(const std::string &id, std::int64_t expectedRevision);
Call<ProjectFolder> getProjectFolder(const std::string &id);
Write<ProjectFolder> setProjectFolder(const std::string &id, std::int64_t expectedRevision,
                                      const std::string &workingFolder);

// Tasks.
struct NewTask
{
    std::string boardId;
    std::string title;
    std::string notes;
    std::optional<std::string> definitionOfDone;
    WorkStatus status = WorkStatus::todo;
    Priority priority = Priority::none;
    // None only where the phone gave no type: the task then has none.
    std::optional<pairwell::IssueType> issueType = pairwell::IssueType::issue;
    std::optional<std::string> planMarkdown;
};
// "create_task"; "capture_task" files the task in a project made with it
// (the name may be empty). Without a key the model adds one.
Request<ItemResponse, Road::saveNewTask> createTask(const NewTask &task,
                                                    const std::optional<std::string> &requestKey = std::nullopt);
Request<ItemResponse, Road::saveNewTask> captureTask(const NewTask &task, const std::string &newProjectName,
                                                     const std::optional<std::string> &requestKey = std::nullopt);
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
// The "move_task" input for a task, without "requestKey".
json::Value moveTaskInput(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board,
                          const std::optional<std::string> &anchor, bool before);
// A board move; a move into "Sent to agent" goes through the model's move,
// which stages it.
Mutate moveTask(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board = {},
                const std::optional<std::string> &anchor = {}, bool before = true);
Mutate reorderTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds,
                    const std::string &boardId);
Mutate reorderAllTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds);

// A send that waits for the Send sheet: a new task, a move, or the All tasks
// order of the column a task was dropped into. It keeps its key across
// retries; the sheet fills in the agent, the model and the note.
struct StagedNewTask
{
    NewTask task;
};
struct StagedMove
{
    std::string taskId;
    std::int64_t expectedRevision = 0; // read again from the task as it goes
    WorkStatus status = WorkStatus::sent;
    std::string boardId;
    std::optional<std::string> beforeId;
    std::optional<std::string> afterId;
};
struct StagedReorder
{
    WorkStatus status = WorkStatus::sent;
    std::int64_t expectedRevision = 0;
    std::vector<std::string> taskIds;
};
struct StagedSend
{
    std::variant<StagedNewTask, StagedMove, StagedReorder> request;
    std::string requestKey;
    std::optional<pairwell::PhoneAgent> agent;
    std::optional<std::string> model;
    std::optional<std::string> dispatchComment; // trimmed; none when empty
};
// A new task that goes straight to an agent, carrying its own key (the one
// of a refused `createTask` when it becomes a staged send).
StagedSend createTaskForAgent(const NewTask &task, const std::string &requestKey = appRequestKey());
// A board move, under the key of a refused move when it becomes one.
StagedSend stagedMove(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board = {},
                      const std::optional<std::string> &anchor = {}, bool before = true,
                      const std::string &requestKey = appRequestKey());
StagedSend stagedReorderAll(WorkStatus status, std::int64_t expectedRevision, std::vector<std::string> taskIds);
// The staged send as it goes to the service.
Mutate sendStaged(const StagedSend &send);
Write<ItemResponse> trashTask(const std::string &id, std::int64_t expectedRevision);
Mutate restoreTask(const std::string &id, std::int64_t expectedRevision);
Mutate forceCompleteTask(const std::string &id);
Mutate setTaskPlan(const std::string &id, const std::string &expectedMarkdown, const std::string &markdown);
Mutate manageArchivedTasks(const std::vector<std::string> &taskIds, std::int64_t expectedRevision, bool permanently);
Mutate organizeTask(const std::string &id, const std::string &destination);

// Comments, images and files.
Call<CommentsResponse> listTaskComments(const std::string &taskId);
Call<CommentCheck> checkTaskComments();
// A revision request from the comment composer, under the key it keeps per draft.
Mutate addUserComment(const std::string &taskId, const std::string &text, const std::vector<DraftImage> &images,
                      bool notifyAgent, const std::string &requestKey);
// From the conversation composer while a run is active: the text trimmed,
// the agent told, a "mac:composer:" key.
Call<EmptyResponse> addComposerComment(const std::string &taskId, const std::string &text);
Mutate retryTaskComment(const std::string &id);
Call<EmptyResponse> withdrawRevisionRequest(const std::string &taskId, const std::string &commentId);
Call<std::optional<DraftImage>> readCommentImage(const std::string &imageId);
Call<TaskFileList> listTaskFiles(const std::string &taskId);
json::Value attachTaskFileInput(const std::string &taskId, const std::string &name, const std::string &contentType,
                                const std::string &base64);
// The task files' own attach is a call; the window capture's is a write.
template <Road R = Road::call>
Request<TaskFileAttached, R> attachTaskFile(const std::string &taskId, const std::string &name,
                                            const std::string &contentType, const std::string &base64)
{
    static_assert(R == Road::call || R == Road::write);
    return {.name = operation::attachTaskFile, .input = attachTaskFileInput(taskId, name, contentType, base64)};
}
Call<TaskFileContents> readTaskFile(const std::string &taskId, const std::string &fileId);

// History and activity.
inline constexpr std::int64_t kHistoryPageSize = 20;
Call<std::optional<pairwell::TaskHistoryPage>> getTaskHistory(const std::string &id,
                                                              std::optional<std::int64_t> beforeVersion = {});
Mutate restoreTaskRevision(const std::string &id, const std::string &historyID, std::int64_t expectedRevision);
Call<pairwell::TaskActivityPage> listTaskActivity(const std::string &taskId,
                                                  std::optional<std::int64_t> beforeSequence = {},
                                                  const std::optional<std::string> &commentId = {});

// Destructive previews and backups.
Request<Preview, Road::preview> previewDestructiveAction(const std::string &action,
                                                         const std::optional<std::string> &path = {},
                                                         const std::optional<std::vector<std::string>> &taskIds = {});
// The sheet keeps its request key, so a repeated confirm reuses it.
Write<RestoreResponse> confirmDestructiveAction(const std::string &token, const std::string &requestKey);
Call<EmptyResponse> cancelRestore();
Write<PathResponse> createBackup(const std::string &destination);
Call<Preview> previewLegacyImport();

// The phone companion host. Its replies are records of the host's own, which
// it names as it sends them (`callService`); every change carries, by
// `keyed`, the key the host makes for the phone's request or the paired
// device's command.
Untyped<> phoneSnapshot();
Untyped<> phoneActivity(const std::string &taskId, std::optional<std::int64_t> beforeSequence = {},
                        const std::optional<std::string> &commentId = {});
// What goes with a task the phone sends to an agent, each only when given.
struct PhoneSendChoice
{
    std::optional<pairwell::PhoneAgent> agent;
    std::optional<std::string> model;
    std::optional<std::string> dispatchComment;
};
// A task the phone makes: "capture_task" with the name of a new project, else
// "create_task".
struct PhoneNewTask
{
    NewTask task;
    std::optional<std::string> newProjectName;
    PhoneSendChoice send;
};
Untyped<> phoneCreateTask(const PhoneNewTask &task);
// A move the phone asks for, of only what it names: the board, or the status
// with what goes with a send.
struct PhoneMove
{
    std::optional<std::string> boardId;
    std::optional<WorkStatus> status;
    PhoneSendChoice send;
};
Untyped<> phoneMoveTask(const std::string &id, std::int64_t expectedRevision, const PhoneMove &move);
// The phone's comment, filed under the id the phone knows it by; no images.
Untyped<> phoneComment(const std::string &taskId, const std::string &text, const std::string &clientId,
                       bool notifyAgent);
// `value` and `expectedValue` none are sent as null; the agent, model and
// note only with a status.
struct TaskFieldChange
{
    std::string field;
    std::optional<std::string> value;
    std::optional<std::string> expectedValue;
    std::optional<pairwell::PhoneAgent> agent;
    std::optional<std::string> model;
    std::optional<std::string> dispatchComment;
};
Untyped<> setTaskField(const std::string &id, const TaskFieldChange &change);
Untyped<> deleteArchivedTask(const std::string &id, std::int64_t expectedRevision);
Untyped<> emptyTrash(std::int64_t expectedWorkspaceRevision);
Untyped<> reorderTask(const std::string &id, const std::string &boardId, WorkStatus status, const std::string &anchorId,
                      bool before);
Untyped<> phoneHandoff(const std::string &taskId, pairwell::PhoneAgent agent, const std::optional<std::string> &model,
                       const std::optional<std::string> &note);
// What a paired device's command names: `commandId` and `fingerprint` in
// lower case, `expiresAt` in whole UTC seconds.
struct PairedCommandTarget
{
    std::string taskId;
    std::int64_t expectedRevision = 0;
    std::string runId;
    std::string commandId;
    std::string expiresAt;
    std::string fingerprint;
};
Untyped<> acceptPairedMessage(const PairedCommandTarget &target, const std::string &text);
Untyped<> acceptPairedStop(const PairedCommandTarget &target);
// `allow` for a permission request, else `choices` (question id → option ids).
Untyped<> acceptPairedAnswer(const PairedCommandTarget &target, const std::string &requestId,
                             const std::string &requestDigest, std::optional<bool> allow, const json::Value &choices);
Untyped<> pairedThreadPage(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                           const std::optional<std::string> &before = {});
Untyped<> watchPairedThread(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                            const std::optional<std::string> &after = {}, const std::optional<std::string> &before = {});
// `operation` is the device's council request as a nested object.
Untyped<> pairedCouncil(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                        const json::Value &request);

// Window, updates and search.
Call<std::optional<EmptyResponse>> windowState(bool visible);
Call<std::optional<UpdateWork>> updateWorkPending();
Call<WorkspaceSearchResults> workspaceFind(const std::string &query);

} // namespace quillmere::ops

#include "service/ops/AgentOperations.h"    // IWYU pragma: export
#include "service/ops/SettingsOperations.h" // IWYU pragma: export
