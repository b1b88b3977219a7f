#include "service/ops/Operations.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/text/Unicode.h"

#include <type_traits>

namespace quillmere::ops {

namespace {

json::Value text(std::string_view s)
{
    return std::string(s);
}

json::Value newTaskInput(const NewTask &task)
{
    json::Value input = {
        {"boardId", task.boardId},
        {"title", task.title},
        {"notes", task.notes},
        {"status", text(json::textOf(task.status))},
        {"priority", text(json::textOf(task.priority))},
    };
    if (task.issueType)
        input["issueType"] = text(pairwell::json::textOf(*task.issueType));
    if (task.definitionOfDone)
        input["definitionOfDone"] = *task.definitionOfDone;
    if (task.planMarkdown)
        input["planMarkdown"] = *task.planMarkdown;
    return input;
}

// The agent, model and note of a send, each only when chosen.
void putSendChoice(json::Value &input, const PhoneSendChoice &send)
{
    if (send.agent)
        input["agent"] = text(json::textOf(*send.agent));
    putOptional(input, "model", send.model);
    putOptional(input, "dispatchComment", send.dispatchComment);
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
        input["dueDate"] = orNull(*changes.dueDate);
    return input;
}

} // namespace

Call<std::optional<Workspace>> snapshot()
{
    return {.name = operation::snapshot, .input = json::Value::object()};
}

Call<WorkspaceChanges> changesSince(const ChangeMark &since)
{
    return {.name = operation::changesSince, .input = {{"log", since.log}, {"revision", since.revision}}};
}

Mutate setPreferences(json::Value values)
{
    return {.name = operation::setPreferences, .input = std::move(values)};
}

Write<BoardResponse> createBoard(const std::string &name)
{
    return {.name = operation::createBoard, .input = {{"name", name}}};
}

Mutate renameBoard(const std::string &id, std::int64_t expectedRevision, const std::string &name)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["name"] = name;
    return {.name = operation::renameBoard, .input = std::move(input)};
}

Mutate setBoardIcon(const std::string &id, std::int64_t expectedRevision, const std::optional<std::string> &icon)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["icon"] = orNull(icon);
    return {.name = operation::setBoardIcon, .input = std::move(input)};
}

Mutate deleteBoard(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::deleteBoard, .input = idAndRevision(id, expectedRevision)};
}

Request<ItemResponse, Road::saveNewTask> createTask(const NewTask &task, const std::optional<std::string> &requestKey)
{
    json::Value input = newTaskInput(task);
    putOptional(input, "requestKey", requestKey);
    return {.name = operation::createTask, .input = std::move(input)};
}

Request<ItemResponse, Road::saveNewTask> captureTask(const NewTask &task, const std::string &newProjectName,
                                                     const std::optional<std::string> &requestKey)
{
    auto request = createTask(task, requestKey);
    request.name = operation::captureTask;
    request.input["newProjectName"] = newProjectName;
    return request;
}

Call<ProjectFolder> getProjectFolder(const std::string &id)
{
    return {.name = operation::getProjectFolder, .input = {{"id", id}}};
}

Write<ProjectFolder> setProjectFolder(const std::string &id, std::int64_t expectedRevision,
                                      const std::string &workingFolder)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["workingFolder"] = workingFolder;
    return {.name = operation::setProjectFolder, .input = std::move(input)};
}

Call<ItemResponse> getTask(const std::string &id)
{
    return {.name = operation::getTask, .input = {{"id", id}}};
}

Write<ItemResponse> updateTask(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes)
{
    return {.name = operation::updateTask, .input = taskChangesInput(id, expectedRevision, changes)};
}

Mutate updateTaskQuietly(const std::string &id, std::int64_t expectedRevision, const TaskChanges &changes)
{
    return {.name = operation::updateTask, .input = taskChangesInput(id, expectedRevision, changes)};
}

json::Value moveTaskInput(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board,
                          const std::optional<std::string> &anchor, bool before)
{
    json::Value input = {
        {"id", task.id},
        {"expectedRevision", task.revision},
        {"status", text(json::textOf(status))},
        {"boardId", board.value_or(task.boardId)},
    };
    if (anchor)
        input[before ? "beforeId" : "afterId"] = *anchor;
    return input;
}

Mutate moveTask(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board,
                const std::optional<std::string> &anchor, bool before)
{
    json::Value input = moveTaskInput(task, status, board, anchor, before);
    input["requestKey"] = appRequestKey();
    return {.name = operation::moveTask, .input = std::move(input)};
}

Mutate reorderTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds,
                    const std::string &boardId)
{
    return {.name = operation::reorderTasks,
            .input = {{"status", text(json::textOf(status))},
                      {"expectedRevision", expectedRevision},
                      {"taskIds", taskIds},
                      {"boardId", boardId}}};
}

Mutate reorderAllTasks(WorkStatus status, std::int64_t expectedRevision, const std::vector<std::string> &taskIds)
{
    return {
        .name = operation::reorderAllTasks,
        .input = {{"status", text(json::textOf(status))}, {"expectedRevision", expectedRevision}, {"taskIds", taskIds}}};
}

StagedSend createTaskForAgent(const NewTask &task, const std::string &requestKey)
{
    return {.request = StagedNewTask{.task = task},
            .requestKey = requestKey,
            .agent = std::nullopt,
            .model = std::nullopt,
            .dispatchComment = std::nullopt};
}

StagedSend stagedMove(const WorkItem &task, WorkStatus status, const std::optional<std::string> &board,
                      const std::optional<std::string> &anchor, bool before, const std::string &requestKey)
{
    StagedMove move{.taskId = task.id,
                    .expectedRevision = task.revision,
                    .status = status,
                    .boardId = board.value_or(task.boardId),
                    .beforeId = std::nullopt,
                    .afterId = std::nullopt};
    if (anchor)
        (before ? move.beforeId : move.afterId) = *anchor;
    return {.request = std::move(move),
            .requestKey = requestKey,
            .agent = std::nullopt,
            .model = std::nullopt,
            .dispatchComment = std::nullopt};
}

StagedSend stagedReorderAll(WorkStatus status, std::int64_t expectedRevision, std::vector<std::string> taskIds)
{
    return {.request = StagedReorder{.status = status, .expectedRevision = expectedRevision, .taskIds = std::move(taskIds)},
            .requestKey = appRequestKey(),
            .agent = std::nullopt,
            .model = std::nullopt,
            .dispatchComment = std::nullopt};
}

Mutate sendStaged(const StagedSend &send)
{
    Mutate request = std::visit(
        [](const auto &staged) -> Mutate {
            using T = std::decay_t<decltype(staged)>;
            if constexpr (std::is_same_v<T, StagedNewTask>) {
                return {.name = operation::createTask, .input = newTaskInput(staged.task)};
            } else if constexpr (std::is_same_v<T, StagedMove>) {
                json::Value input = {{"id", staged.taskId},
                                     {"expectedRevision", staged.expectedRevision},
                                     {"status", text(json::textOf(staged.status))},
                                     {"boardId", staged.boardId}};
                putOptional(input, "beforeId", staged.beforeId);
                putOptional(input, "afterId", staged.afterId);
                return {.name = operation::moveTask, .input = std::move(input)};
            } else {
                return reorderAllTasks(staged.status, staged.expectedRevision, staged.taskIds);
            }
        },
        send.request);
    putSendChoice(request.input, {.agent = send.agent, .model = send.model, .dispatchComment = send.dispatchComment});
    return keyed(std::move(request), send.requestKey);
}

Write<ItemResponse> trashTask(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::trashTask, .input = idAndRevision(id, expectedRevision)};
}

Mutate restoreTask(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::restoreTask, .input = idAndRevision(id, expectedRevision)};
}

Mutate forceCompleteTask(const std::string &id)
{
    return {.name = operation::forceCompleteTask, .input = {{"id", id}}};
}

Mutate setTaskPlan(const std::string &id, const std::string &expectedMarkdown, const std::string &markdown)
{
    return {.name = operation::setTaskPlan,
            .input = {{"id", id}, {"expectedMarkdown", expectedMarkdown}, {"markdown", markdown}}};
}

Mutate manageArchivedTasks(const std::vector<std::string> &taskIds, std::int64_t expectedRevision, bool permanently)
{
    return {.name = operation::manageArchivedTasks,
            .input = {{"taskIds", taskIds}, {"expectedRevision", expectedRevision}, {"permanently", permanently}}};
}

Mutate organizeTask(const std::string &id, const std::string &destination)
{
    return {.name = operation::organizeTask, .input = {{"id", id}, {"destination", destination}}};
}

Call<CommentsResponse> listTaskComments(const std::string &taskId)
{
    return {.name = operation::listTaskComments, .input = {{"taskId", taskId}}};
}

Call<CommentCheck> checkTaskComments()
{
    return {.name = operation::checkTaskComments, .input = json::Value::object()};
}

Mutate addUserComment(const std::string &taskId, const std::string &text, const std::vector<DraftImage> &images,
                      bool notifyAgent, const std::string &requestKey)
{
    json::Value list = json::Value::array();
    for (const DraftImage &image : images)
        list.push_back({{"name", image.name}, {"mimeType", image.mimeType}, {"data", image.data}});
    return {.name = operation::addUserComment,
            .input = {{"taskId", taskId},
                      {"text", text},
                      {"images", std::move(list)},
                      {"notifyAgent", notifyAgent},
                      {"requestKey", requestKey}}};
}

Call<EmptyResponse> addComposerComment(const std::string &taskId, const std::string &text)
{
    return {.name = operation::addUserComment,
            .input = {{"taskId", taskId},
                      {"text", pairwell::unicode::trimmed(text)},
                      {"notifyAgent", true},
                      {"requestKey", composerRequestKey()}}};
}

Mutate retryTaskComment(const std::string &id)
{
    return {.name = operation::retryTaskComment, .input = {{"id", id}}};
}

Call<EmptyResponse> withdrawRevisionRequest(const std::string &taskId, const std::string &commentId)
{
    return {.name = operation::withdrawRevisionRequest,
            .input = {{"taskId", taskId}, {"id", commentId}, {"requestKey", appRequestKey()}}};
}

Call<std::optional<DraftImage>> readCommentImage(const std::string &imageId)
{
    return {.name = operation::readCommentImage, .input = {{"imageId", imageId}}};
}

Call<TaskFileList> listTaskFiles(const std::string &taskId)
{
    return {.name = operation::listTaskFiles, .input = {{"taskId", taskId}}};
}

json::Value attachTaskFileInput(const std::string &taskId, const std::string &name, const std::string &contentType,
                                const std::string &base64)
{
    return {
        {"taskId", taskId}, {"name", name}, {"contentType", contentType}, {"base64", base64}, {"requestKey", appRequestKey()}};
}

Call<TaskFileContents> readTaskFile(const std::string &taskId, const std::string &fileId)
{
    return {.name = operation::readTaskFile, .input = {{"taskId", taskId}, {"fileId", fileId}}};
}

Call<std::optional<pairwell::TaskHistoryPage>> getTaskHistory(const std::string &id,
                                                              std::optional<std::int64_t> beforeVersion)
{
    json::Value input = {{"id", id}, {"limit", kHistoryPageSize}};
    putOptional(input, "beforeVersion", beforeVersion);
    return {.name = operation::getTaskHistory, .input = std::move(input)};
}

Mutate restoreTaskRevision(const std::string &id, const std::string &historyID, std::int64_t expectedRevision)
{
    return {.name = operation::restoreTaskRevision,
            .input = {{"id", id}, {"historyID", historyID}, {"expectedRevision", expectedRevision}}};
}

Call<pairwell::TaskActivityPage> listTaskActivity(const std::string &taskId, std::optional<std::int64_t> beforeSequence,
                                                  const std::optional<std::string> &commentId)
{
    json::Value input = {{"taskId", taskId}, {"limit", kHistoryPageSize}};
    putOptional(input, "beforeSequence", beforeSequence);
    putOptional(input, "commentId", commentId);
    return {.name = operation::listTaskActivity, .input = std::move(input)};
}

Untyped<> phoneSnapshot()
{
    return {.name = operation::phoneSnapshot, .input = json::Value::object()};
}

Untyped<> phoneActivity(const std::string &taskId, std::optional<std::int64_t> beforeSequence,
                        const std::optional<std::string> &commentId)
{
    json::Value input = {{"taskId", taskId}};
    putOptional(input, "commentId", commentId);
    input["limit"] = kHistoryPageSize;
    putOptional(input, "beforeSequence", beforeSequence);
    return {.name = operation::phoneActivity, .input = std::move(input)};
}

namespace {

json::Value pairedCommandInput(const PairedCommandTarget &target)
{
    return {{"taskId", target.taskId},       {"expectedRevision", target.expectedRevision},
            {"runId", target.runId},         {"commandId", target.commandId},
            {"expiresAt", target.expiresAt}, {"fingerprint", target.fingerprint}};
}

} // namespace

Untyped<> phoneCreateTask(const PhoneNewTask &task)
{
    json::Value input = newTaskInput(task.task);
    putOptional(input, "newProjectName", task.newProjectName);
    putSendChoice(input, task.send);
    return {.name = task.newProjectName ? operation::captureTask : operation::createTask, .input = std::move(input)};
}

Untyped<> phoneMoveTask(const std::string &id, std::int64_t expectedRevision, const PhoneMove &move)
{
    json::Value input = idAndRevision(id, expectedRevision);
    putOptional(input, "boardId", move.boardId);
    if (move.status)
        input["status"] = text(json::textOf(*move.status));
    putSendChoice(input, move.send);
    return {.name = operation::moveTask, .input = std::move(input)};
}

Untyped<> phoneComment(const std::string &taskId, const std::string &text, const std::string &clientId,
                       bool notifyAgent)
{
    return {.name = operation::addUserComment,
            .input = {{"taskId", taskId}, {"text", text}, {"clientId", clientId}, {"notifyAgent", notifyAgent}}};
}

Untyped<> setTaskField(const std::string &id, const TaskFieldChange &change)
{
    json::Value input = {{"id", id},
                         {"field", change.field},
                         {"value", orNull(change.value)},
                         {"expectedValue", orNull(change.expectedValue)}};
    if (change.field == "status")
        putSendChoice(input, {.agent = change.agent, .model = change.model, .dispatchComment = change.dispatchComment});
    return {.name = operation::setTaskField, .input = std::move(input)};
}

Untyped<> deleteArchivedTask(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::deleteArchivedTask, .input = idAndRevision(id, expectedRevision)};
}

Untyped<> emptyTrash(std::int64_t expectedWorkspaceRevision)
{
    return {.name = operation::emptyTrash, .input = {{"expectedRevision", expectedWorkspaceRevision}}};
}

Untyped<> reorderTask(const std::string &id, const std::string &boardId, WorkStatus status, const std::string &anchorId,
                      bool before)
{
    return {.name = operation::reorderTask,
            .input = {{"id", id},
                      {"boardId", boardId},
                      {"status", text(json::textOf(status))},
                      {"anchorId", anchorId},
                      {"before", before}}};
}

Untyped<> phoneHandoff(const std::string &taskId, pairwell::PhoneAgent agent, const std::optional<std::string> &model,
                       const std::optional<std::string> &note)
{
    json::Value input = {{"taskId", taskId}, {"agent", text(json::textOf(agent))}};
    putOptional(input, "model", model);
    putOptional(input, "note", note);
    return {.name = operation::phoneHandoff, .input = std::move(input)};
}

Untyped<> acceptPairedMessage(const PairedCommandTarget &target, const std::string &text)
{
    json::Value input = pairedCommandInput(target);
    input["text"] = text;
    return {.name = operation::acceptPairedMessage, .input = std::move(input)};
}

Untyped<> acceptPairedStop(const PairedCommandTarget &target)
{
    return {.name = operation::acceptPairedStop, .input = pairedCommandInput(target)};
}

Untyped<> acceptPairedAnswer(const PairedCommandTarget &target, const std::string &requestId,
                             const std::string &requestDigest, std::optional<bool> allow, const json::Value &choices)
{
    json::Value input = pairedCommandInput(target);
    input["requestId"] = requestId;
    input["requestDigest"] = requestDigest;
    if (allow)
        input["allow"] = *allow;
    else
        input["choices"] = choices;
    return {.name = operation::acceptPairedAnswer, .input = std::move(input)};
}

Untyped<> pairedThreadPage(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                           const std::optional<std::string> &before)
{
    json::Value input = {{"taskId", taskId}, {"runId", runId}, {"expectedRevision", expectedRevision}};
    putOptional(input, "before", before);
    return {.name = operation::pairedThreadPage, .input = std::move(input)};
}

Untyped<> watchPairedThread(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                            const std::optional<std::string> &after, const std::optional<std::string> &before)
{
    json::Value input = {{"taskId", taskId}, {"runId", runId}, {"expectedRevision", expectedRevision}};
    putOptional(input, "after", after);
    putOptional(input, "before", before);
    return {.name = operation::watchPairedThread, .input = std::move(input)};
}

Untyped<> pairedCouncil(const std::string &taskId, const std::string &runId, std::int64_t expectedRevision,
                        const json::Value &request)
{
    return {.name = operation::pairedCouncil,
            .input = {{"taskId", taskId}, {"runId", runId}, {"expectedRevision", expectedRevision}, {"operation", request}}};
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
    return {.name = operation::previewDestructiveAction, .input = std::move(input)};
}

Write<RestoreResponse> confirmDestructiveAction(const std::string &token, const std::string &requestKey)
{
    return {.name = operation::confirmDestructiveAction, .input = {{"token", token}, {"requestKey", requestKey}}};
}

Call<EmptyResponse> cancelRestore()
{
    return {.name = operation::cancelRestore, .input = json::Value::object()};
}

Write<PathResponse> createBackup(const std::string &destination)
{
    return {.name = operation::createBackup, .input = {{"destination", destination}, {"format", "json"}}};
}

Call<Preview> previewLegacyImport()
{
    return {.name = operation::previewLegacyImport, .input = json::Value::object()};
}

Call<std::optional<EmptyResponse>> windowState(bool visible)
{
    return {.name = operation::windowState, .input = {{"visible", visible}}};
}

Call<std::optional<UpdateWork>> updateWorkPending()
{
    return {.name = operation::updateWorkPending, .input = json::Value::object()};
}

Call<WorkspaceSearchResults> workspaceFind(const std::string &query)
{
    return {.name = operation::workspaceFind, .input = {{"query", query}}};
}

} // namespace quillmere::ops
