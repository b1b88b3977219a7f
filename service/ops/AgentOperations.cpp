#include "service/ops/AgentOperations.h"

#include "pairwell/text/Unicode.h"
#include "service/ops/Operations.h"

#include <algorithm>

namespace quillmere::ops {

namespace {

json::Value confirmInput(const std::string &id, std::int64_t expectedRevision, const std::string &fingerprint,
                         const std::string &requestID)
{
    json::Value input = idAndRevision(id, expectedRevision);
    input["fingerprint"] = fingerprint;
    input["requestID"] = requestID;
    return input;
}

json::Value councilInput(const CouncilQuestion &q)
{
    // One member per agent: the service reads the seats as a map.
    json::Value seats = json::Value::object();
    for (const CouncilSeat &seat : q.seats)
        seats[seat.agent] = {{"model", seat.model}, {"effort", seat.effort}};
    std::vector<std::string> files = q.files;
    std::sort(files.begin(), files.end());
    return {{"taskId", q.taskId},
            {"expectedRevision", q.expectedRevision},
            {"question", q.question},
            {"includeTitle", q.includeTitle},
            {"includeNotes", q.includeNotes},
            {"includePlan", q.includePlan},
            {"files", std::move(files)},
            {"seats", std::move(seats)},
            {"synthesis", q.synthesis}};
}

} // namespace

Call<ConversationPage> taskConversation(const std::string &task, const std::optional<std::string> &childRun,
                                       std::optional<std::int64_t> after)
{
    json::Value input = {{"task", task}};
    putOptional(input, "childRun", childRun);
    putOptional(input, "after", after);
    return {.name = operation::taskConversation, .input = std::move(input)};
}

Call<ConversationPage> earlierConversation(const std::string &task, std::int64_t before)
{
    return {.name = operation::taskConversation, .input = {{"task", task}, {"before", before}}};
}

Call<ConversationComments> taskComments(const std::string &task, const std::optional<std::string> &composerRequestKey)
{
    json::Value input = {{"task", task}};
    putOptional(input, "composerRequestKey", composerRequestKey);
    return {.name = operation::taskComments, .input = std::move(input)};
}

Call<ConversationDraft> taskDraft(const std::string &task)
{
    return {.name = operation::taskDraft, .input = {{"task", task}}};
}

Enqueue saveTaskDraft(const std::string &task, const std::string &text)
{
    return {.name = operation::saveTaskDraft, .input = {{"task", task}, {"text", text}}};
}

json::Value agentStartInput(const WorkItem &task, const AgentStart &start)
{
    // No board: the task stays on the one it is on.
    const std::string_view sent = json::textOf(WorkStatus::sent);
    json::Value input = {{"id", task.id},
                         {"expectedRevision", task.revision},
                         {"status", std::string(sent)},
                         {"agent", start.agent},
                         {"dispatchComment", pairwell::unicode::trimmed(start.dispatchComment)},
                         {"requestKey", composerRequestKey()}};
    putOptional(input, "model", start.model);
    putOptional(input, "effort", start.effort);
    return input;
}

Call<EmptyResponse> moveTaskToAgent(const WorkItem &task, const AgentStart &start)
{
    return {.name = operation::moveTask, .input = agentStartInput(task, start)};
}

Call<EmptyResponse> startIsolatedTask(const WorkItem &task, const AgentStart &start)
{
    return {.name = operation::startIsolatedTask, .input = agentStartInput(task, start)};
}

Call<EmptyResponse> steerCodexTurn(const std::string &taskId, std::int64_t expectedRevision, const std::string &runId,
                                   const std::string &turnId, const std::string &text)
{
    return {.name = operation::steerCodexTurn,
            .input = {{"taskId", taskId},
                      {"expectedRevision", expectedRevision},
                      {"runId", runId},
                      {"turnId", turnId},
                      {"text", pairwell::unicode::trimmed(text)},
                      {"requestKey", composerRequestKey()}}};
}

Call<EmptyResponse> taskStop(const std::string &runId)
{
    return {.name = operation::taskStop, .input = {{"runId", runId}}};
}

Call<EmptyResponse> taskAnswer(const std::string &runId, const std::string &approvalId,
                               const std::map<std::string, std::vector<std::string>> &answers)
{
    json::Value chosen = json::Value::object();
    for (const auto &[question, texts] : answers)
        chosen[question] = texts;
    return {.name = operation::taskAnswer,
            .input = {{"runId", runId}, {"approvalId", approvalId}, {"answers", std::move(chosen)}}};
}

Call<EmptyResponse> answerAgentApproval(const std::string &runId, const std::string &approvalId, bool allow)
{
    return {.name = operation::answerAgentApproval,
            .input = {{"runId", runId}, {"approvalId", approvalId}, {"allow", allow}}};
}

Call<EmptyResponse> recoverAgentRun(const std::string &taskId, const std::string &expectedRunId,
                                    std::int64_t expectedRevision, const std::string &message, bool reopenClosed,
                                    const std::string &requestKey)
{
    Call<EmptyResponse> call{.name = operation::recoverAgentRun,
            .input = {{"taskId", taskId},
                      {"expectedRunId", expectedRunId},
                      {"expectedRevision", expectedRevision},
                      {"mode", "queue"},
                      {"message", pairwell::unicode::trimmed(message)},
                      {"requestKey", requestKey}}};
    if (reopenClosed) // only the reopening form carries the flag
        call.input["reopenClosed"] = true;
    return call;
}

Call<EmptyResponse> resumeAgentRun(const std::string &taskId, const std::string &expectedRunId,
                                   std::int64_t expectedRevision, const std::string &message, bool reopenClosed,
                                   const std::string &requestKey)
{
    Call<EmptyResponse> call = recoverAgentRun(taskId, expectedRunId, expectedRevision, message, reopenClosed,
                                               requestKey);
    call.input["message"] = message;
    return call;
}

Call<std::optional<TaskAgentRecovery>> getTaskAgentRun(const std::string &taskId)
{
    return {.name = operation::getTaskAgentRun, .input = {{"taskId", taskId}}};
}

Call<EmptyResponse> stopAgentRun(const std::string &runId)
{
    return {.name = operation::stopAgentRun, .input = {{"runId", runId}}};
}

Call<EmptyResponse> openAgentThread(const std::string &runId)
{
    return {.name = operation::openAgentThread, .input = {{"runId", runId}}};
}

Call<RecoveryPreview> taskRecoveryPreview(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::taskRecoveryPreview, .input = idAndRevision(id, expectedRevision)};
}

Call<EmptyResponse> taskRecoveryConfirm(const std::string &id, std::int64_t expectedRevision,
                                        const std::string &fingerprint, const std::string &requestID)
{
    return {.name = operation::taskRecoveryConfirm, .input = confirmInput(id, expectedRevision, fingerprint, requestID)};
}

Call<ConnectionState> taskConnection(TaskConnectionAction action, const std::string &taskId)
{
    operation::Name name = operation::taskConnectionStatus;
    if (action == TaskConnectionAction::open)
        name = operation::taskConnectionOpen;
    else if (action == TaskConnectionAction::revoke)
        name = operation::taskConnectionRevoke;
    return {.name = name, .input = {{"taskId", taskId}}};
}

Call<TaskFindResults> taskFind(const std::string &task, const std::string &query)
{
    return {.name = operation::taskFind, .input = {{"task", task}, {"query", query}}};
}

Call<TaskSource> taskFindSource(const std::string &task, const std::string &id, const std::string &kind)
{
    return {.name = operation::taskFindSource, .input = {{"task", task}, {"id", id}, {"kind", kind}}};
}

Call<VerifiedQuote> taskVerifyQuote(const std::string &task, const std::string &id, const std::string &excerpt)
{
    return {.name = operation::taskVerifyQuote, .input = {{"task", task}, {"id", id}, {"excerpt", excerpt}}};
}

Call<DraftedText> taskText(const TaskTextRequest &r)
{
    json::Value input = {{"taskId", r.taskId},   {"expectedRevision", r.expectedRevision},
                         {"requestId", r.requestId}, {"agent", r.agent},
                         {"kind", r.kind},       {"context", r.context}};
    putOptional(input, "model", r.model);
    putOptional(input, "effort", r.effort);
    return {.name = operation::taskText, .input = std::move(input)};
}

Call<std::optional<EmptyResponse>> cancelTaskText(const std::string &taskId, const std::string &requestId)
{
    return {.name = operation::cancelTaskText, .input = {{"taskId", taskId}, {"requestId", requestId}}};
}

Mutate startProviderHandoff(const ProviderHandoff &h)
{
    json::Value excerpts = json::Value::array();
    for (const Excerpt &e : h.excerpts)
        excerpts.push_back({{"id", e.id}, {"text", e.text}});
    json::Value input = idAndRevision(h.id, h.expectedRevision);
    input["requestKey"] = appRequestKey();
    input["expectedRunId"] = h.expectedRunId;
    input["expectedFolder"] = h.expectedFolder;
    input["agent"] = h.agent;
    putOptional(input, "model", h.model);
    input["message"] = h.message;
    input["excerpts"] = std::move(excerpts);
    return {.name = operation::startProviderHandoff, .input = std::move(input)};
}

Call<TaskChangesResult> taskChanges(const std::string &task)
{
    return {.name = operation::taskChanges, .input = {{"task", task}}};
}

Call<TaskLogsResult> taskLogs(const std::string &task)
{
    return {.name = operation::taskLogs, .input = {{"task", task}}};
}

Call<CommitPreview> taskCommitPreview(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::taskCommitPreview, .input = idAndRevision(id, expectedRevision)};
}

Call<CommitReceipt> taskCommitConfirm(const std::string &id, std::int64_t expectedRevision,
                                      const std::string &fingerprint, const std::string &requestID,
                                      const std::string &message)
{
    json::Value input = confirmInput(id, expectedRevision, fingerprint, requestID);
    input["message"] = message;
    return {.name = operation::taskCommitConfirm, .input = std::move(input)};
}

Call<PushPreview> taskPushPreview(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::taskPushPreview, .input = idAndRevision(id, expectedRevision)};
}

Call<CommitReceipt> taskPushConfirm(const std::string &id, std::int64_t expectedRevision,
                                    const std::string &fingerprint, const std::string &requestID)
{
    return {.name = operation::taskPushConfirm, .input = confirmInput(id, expectedRevision, fingerprint, requestID)};
}

Call<PullPreview> taskPullPreview(const std::string &id, std::int64_t expectedRevision)
{
    return {.name = operation::taskPullPreview, .input = idAndRevision(id, expectedRevision)};
}

Call<PullReceipt> taskPullConfirm(const std::string &id, std::int64_t expectedRevision, const std::string &fingerprint,
                                  const std::string &requestID, const std::string &title, const std::string &body)
{
    json::Value input = confirmInput(id, expectedRevision, fingerprint, requestID);
    input["title"] = title;
    input["body"] = body;
    return {.name = operation::taskPullConfirm, .input = std::move(input)};
}

Call<std::optional<agent_actions::Catalog>> agentActions(const std::string &taskId, const std::string &agent)
{
    return {.name = operation::agentActions, .input = {{"taskId", taskId}, {"agent", agent}}};
}

Call<std::optional<AgentEffortOptions>> agentEfforts(const std::string &agent)
{
    return {.name = operation::agentEfforts, .input = {{"agent", agent}}};
}

Call<codex_goal::Response> codexGoal(const std::string &taskId, const std::string &expectedRunId)
{
    return {.name = operation::codexGoal, .input = {{"taskId", taskId}, {"expectedRunId", expectedRunId}}};
}

Call<codex_goal::Response> changeCodexGoal(const std::string &taskId, const std::string &expectedRunId,
                                           std::int64_t expectedRevision, const GoalChange &change)
{
    json::Value input = {{"taskId", taskId},
                         {"expectedRunId", expectedRunId},
                         {"expectedRevision", expectedRevision},
                         {"action", change.action},
                         {"requestKey", change.requestKey}};
    putOptional(input, "expected", change.expected);
    if (change.action == "start") {
        input["objective"] = change.objective;
        putOptional(input, "tokenBudget", change.tokenBudget);
    }
    return {.name = operation::changeCodexGoal, .input = std::move(input)};
}

Call<council::Options> councilOptions(const std::string &taskId)
{
    return {.name = operation::councilOptions, .input = {{"taskId", taskId}}};
}

json::Value councilStatusInput(const std::string &taskId, const std::optional<std::string> &runId)
{
    json::Value input = {{"taskId", taskId}};
    putOptional(input, "runId", runId);
    return input;
}

Call<council::Review> councilPreview(const CouncilQuestion &question)
{
    return {.name = operation::councilPreview, .input = councilInput(question)};
}

Call<council::Run> councilStart(json::Value reviewedInput, const std::string &requestID,
                                const std::string &fingerprint)
{
    reviewedInput["requestID"] = requestID;
    reviewedInput["fingerprint"] = fingerprint;
    return {.name = operation::councilStart, .input = std::move(reviewedInput)};
}

Call<std::optional<council::Run>> councilRetry(const std::string &taskId, const std::string &runId,
                                               const std::string &agent)
{
    return {.name = operation::councilRetry, .input = {{"taskId", taskId}, {"runId", runId}, {"agent", agent}}};
}

Call<std::optional<council::Run>> councilCancel(const std::string &taskId, const std::string &runId)
{
    return {.name = operation::councilCancel, .input = {{"taskId", taskId}, {"runId", runId}}};
}

json::Value agentOptionsInput(const std::optional<std::string> &boardId)
{
    json::Value input = json::Value::object();
    putOptional(input, "boardId", boardId);
    return input;
}

Call<EmptyResponse> pinAttention(const std::string &taskId, bool pinned)
{
    return {.name = operation::setAgentAttention, .input = {{"taskId", taskId}, {"pinned", pinned}}};
}

Call<EmptyResponse> snoozeAttention(const std::string &taskId, const std::string &until,
                                    const std::optional<std::string> &runId,
                                    const std::optional<std::string> &approvalId)
{
    return {.name = operation::setAgentAttention,
            .input = {{"taskId", taskId},
                      {"snoozeUntil", until},
                      {"runId", orNull(runId)},
                      {"approvalId", orNull(approvalId)}}};
}

Call<EmptyResponse> wakeAttention(const std::string &taskId)
{
    return {.name = operation::setAgentAttention, .input = {{"taskId", taskId}, {"snoozeUntil", nullptr}}};
}

Call<std::optional<AgentDraft>> draftTask(const std::string &idea, bool autoProject, bool autoPriority,
                                          const std::optional<std::string> &boardId)
{
    json::Value input = {{"idea", idea}, {"autoProject", autoProject}, {"autoPriority", autoPriority}};
    putOptional(input, "boardId", boardId);
    return {.name = operation::draftTask, .input = std::move(input)};
}

Untyped<> agentChat(const std::string &message, const std::vector<ChatTurn> &history, const std::string &agent,
                    const std::optional<std::string> &projectId)
{
    json::Value turns = json::Value::array();
    const std::size_t first = history.size() > kChatHistoryLimit ? history.size() - kChatHistoryLimit : 0;
    for (std::size_t i = first; i < history.size(); ++i)
        turns.push_back({{"role", history[i].fromUser ? "user" : "assistant"}, {"text", history[i].text}});
    json::Value input = {{"message", message}, {"history", std::move(turns)}, {"agent", agent}};
    putOptional(input, "projectId", projectId);
    return {.name = operation::agentChat, .input = std::move(input)};
}

Call<EmptyResponse> stopChat()
{
    return {.name = operation::stopChat, .input = json::Value::object()};
}

Call<EmptyResponse> cancelAgentChat(const std::string &requestKey)
{
    return {.name = operation::cancelAgentChat, .input = {{"requestKey", requestKey}}};
}

} // namespace quillmere::ops
