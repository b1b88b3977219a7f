#pragma once

// The operations that drive the coding agents and their conversations: the
// task conversation, run details, the inspector and run connection, the
// conversation tools, the composer sheets, the work pane and git actions, the
// agent tools, sending from the board, and the agent chat. Included by
// service/ops/Operations.h.

#include "service/ops/OperationRequest.h"
#include "service/records/AgentOptions.h"
#include "service/records/AgentRun.h"
#include "service/records/AgentTools.h"
#include "service/records/Conversation.h"
#include "service/records/ConversationDraft.h"
#include "service/records/SkillCatalog.h"
#include "service/records/TaskTools.h"
#include "service/records/TaskWork.h"
#include "service/records/WorkItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::ops {

// Task conversation.
// The thread's refresh: "childRun" when the task has an agent run, "after"
// when the thread already holds a cursor.
Call<ConversationPage> taskConversation(const std::string &task, const std::optional<std::string> &childRun,
                                       std::optional<std::int64_t> after);
// The events before a cursor (loading earlier events).
Call<ConversationPage> earlierConversation(const std::string &task, std::int64_t before);
Call<ConversationComments> taskComments(const std::string &task, const std::optional<std::string> &composerRequestKey);
Call<ConversationDraft> taskDraft(const std::string &task);
// A composer draft, saved without key or refresh.
Enqueue saveTaskDraft(const std::string &task, const std::string &text);

// What the composer sends to start a task on an agent.
struct AgentStart
{
    std::string agent;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::string dispatchComment; // trimmed before it is sent
};
// The input of both roads the composer starts a task on: "move_task" and
// "native_start_isolated_task".
json::Value agentStartInput(const WorkItem &task, const AgentStart &start);
// From the conversation composer: sent at once with the agent chosen there,
// on the board or in an isolated workspace.
Call<EmptyResponse> moveTaskToAgent(const WorkItem &task, const AgentStart &start);
Call<EmptyResponse> startIsolatedTask(const WorkItem &task, const AgentStart &start);
Call<EmptyResponse> steerCodexTurn(const std::string &taskId, std::int64_t expectedRevision, const std::string &runId,
                                   const std::string &turnId, const std::string &text);
Call<EmptyResponse> taskStop(const std::string &runId);
// The chosen texts per question id.
Call<EmptyResponse> taskAnswer(const std::string &runId, const std::string &approvalId,
                               const std::map<std::string, std::vector<std::string>> &answers);
Call<EmptyResponse> answerAgentApproval(const std::string &runId, const std::string &approvalId, bool allow);
// Reopen and resume: the composer's key is composerRequestKey(), run
// details keep a bare UUID per press.
Call<EmptyResponse> recoverAgentRun(const std::string &taskId, const std::string &expectedRunId,
                                    std::int64_t expectedRevision, const std::string &message, bool reopenClosed,
                                    const std::string &requestKey);
Call<std::optional<TaskAgentRecovery>> getTaskAgentRun(const std::string &taskId);

// Run details.
Call<EmptyResponse> stopAgentRun(const std::string &runId);
// "THREAD_IN_USE" is answered with the command that resumes the thread.
Call<EmptyResponse> openAgentThread(const std::string &runId);
// The run section's "Resume": the instructions go out exactly as typed,
// under a bare upper-case UUID made for each press.
Call<EmptyResponse> resumeAgentRun(const std::string &taskId, const std::string &expectedRunId,
                                   std::int64_t expectedRevision, const std::string &message, bool reopenClosed,
                                   const std::string &requestKey);

// Inspector and run connection.
Call<RecoveryPreview> taskRecoveryPreview(const std::string &id, std::int64_t expectedRevision);
Call<EmptyResponse> taskRecoveryConfirm(const std::string &id, std::int64_t expectedRevision,
                                        const std::string &fingerprint, const std::string &requestID);
enum class TaskConnectionAction { status, open, revoke };
// All three send only "taskId"; only "open" replies with the configuration.
Call<ConnectionState> taskConnection(TaskConnectionAction action, const std::string &taskId);

// Conversation tools.
Call<TaskFindResults> taskFind(const std::string &task, const std::string &query);
// "NOT_FOUND" when the entry is gone.
Call<TaskSource> taskFindSource(const std::string &task, const std::string &id, const std::string &kind);
// "excerpt" is the text as taken from the reply, never the edited excerpt.
Call<VerifiedQuote> taskVerifyQuote(const std::string &task, const std::string &id, const std::string &excerpt);

// Composer sheets.
struct TaskTextRequest
{
    std::string taskId;
    std::int64_t expectedRevision = 0;
    std::string requestId;
    std::string agent;
    std::string kind; // "title", "summary" or "commit"
    std::string context;
    std::optional<std::string> model;
    std::optional<std::string> effort;
};
Call<DraftedText> taskText(const TaskTextRequest &request);
Call<std::optional<EmptyResponse>> cancelTaskText(const std::string &taskId, const std::string &requestId);
struct Excerpt
{
    std::string id;
    std::string text;
};
struct ProviderHandoff
{
    std::string id;
    std::int64_t expectedRevision = 0;
    std::string expectedRunId;
    std::string expectedFolder;
    std::string agent;
    std::optional<std::string> model;
    std::string message;
    std::vector<Excerpt> excerpts;
};
Mutate startProviderHandoff(const ProviderHandoff &handoff);

// Work pane and git actions.
Call<TaskChangesResult> taskChanges(const std::string &task);
Call<TaskLogsResult> taskLogs(const std::string &task);
Call<CommitPreview> taskCommitPreview(const std::string &id, std::int64_t expectedRevision);
Call<CommitReceipt> taskCommitConfirm(const std::string &id, std::int64_t expectedRevision,
                                      const std::string &fingerprint, const std::string &requestID,
                                      const std::string &message);
Call<PushPreview> taskPushPreview(const std::string &id, std::int64_t expectedRevision);
Call<CommitReceipt> taskPushConfirm(const std::string &id, std::int64_t expectedRevision,
                                    const std::string &fingerprint, const std::string &requestID);
Call<PullPreview> taskPullPreview(const std::string &id, std::int64_t expectedRevision);
Call<PullReceipt> taskPullConfirm(const std::string &id, std::int64_t expectedRevision, const std::string &fingerprint,
                                  const std::string &requestID, const std::string &title, const std::string &body);

// Agent tools.
// A null reply is taken: the sheet then keeps reading until it closes.
Call<std::optional<agent_actions::Catalog>> agentActions(const std::string &taskId, const std::string &agent);
Call<std::optional<AgentEffortOptions>> agentEfforts(const std::string &agent);
Call<codex_goal::Response> codexGoal(const std::string &taskId, const std::string &expectedRunId);
struct GoalChange
{
    std::string action;                   // "start", "pause" or "resume"
    std::optional<std::string> expected;  // the goal shown, when one is shown
    std::string objective;                // "start" only
    std::optional<std::int64_t> tokenBudget; // "start" only, when a budget is set
    std::string requestKey;                  // a new one for every press
};
Call<codex_goal::Response> changeCodexGoal(const std::string &taskId, const std::string &expectedRunId,
                                           std::int64_t expectedRevision, const GoalChange &change);
Call<council::Options> councilOptions(const std::string &taskId);
json::Value councilStatusInput(const std::string &taskId, const std::optional<std::string> &runId);
// The first reading takes a Status; the polling loop takes an optional one.
template <class Reply = council::Status>
Call<Reply> councilStatus(const std::string &taskId, const std::optional<std::string> &runId)
{
    return {.name = operation::councilStatus, .input = councilStatusInput(taskId, runId)};
}
struct CouncilSeat
{
    std::string agent;
    std::string model;
    std::string effort;
};
struct CouncilQuestion
{
    std::string taskId;
    std::int64_t expectedRevision = 0;
    std::string question; // as typed
    bool includeTitle = false;
    bool includeNotes = false;
    bool includePlan = false;
    std::vector<std::string> files; // sent sorted
    std::vector<CouncilSeat> seats; // one per agent
    std::string synthesis; // the agent that writes the recommendation
};
// Its input is what a start presents again, unchanged.
Call<council::Review> councilPreview(const CouncilQuestion &question);
// `reviewedInput` is the input of the preview that gave the fingerprint.
Call<council::Run> councilStart(json::Value reviewedInput, const std::string &requestID,
                                const std::string &fingerprint);
Call<std::optional<council::Run>> councilRetry(const std::string &taskId, const std::string &runId,
                                               const std::string &agent);
Call<std::optional<council::Run>> councilCancel(const std::string &taskId, const std::string &runId);

// Sending from the board and dashboard. The Send sheet reads AgentOptions;
// the conversation reads std::optional<ConversationAgentOptions>.
json::Value agentOptionsInput(const std::optional<std::string> &boardId);
template <class Reply = AgentOptions> Call<Reply> agentOptions(const std::optional<std::string> &boardId)
{
    return {.name = operation::agentOptions, .input = agentOptionsInput(boardId)};
}
Call<EmptyResponse> pinAttention(const std::string &taskId, bool pinned);
// Until an ISO 8601 time; "runId" and "approvalId" are null when absent.
Call<EmptyResponse> snoozeAttention(const std::string &taskId, const std::string &until,
                                    const std::optional<std::string> &runId,
                                    const std::optional<std::string> &approvalId);
Call<EmptyResponse> wakeAttention(const std::string &taskId);
// The quick capture's draft by the default agent; null when there is none.
Call<std::optional<AgentDraft>> draftTask(const std::string &idea, bool autoProject, bool autoPriority,
                                          const std::optional<std::string> &boardId);

// Agent chat.
struct ChatTurn
{
    bool fromUser = true;
    std::string text;
};
inline constexpr std::size_t kChatHistoryLimit = 16;
// Sends at most the last kChatHistoryLimit turns.
Untyped<> agentChat(const std::string &message, const std::vector<ChatTurn> &history, const std::string &agent,
                    const std::optional<std::string> &projectId);
Call<EmptyResponse> stopChat();
// Ends the chat request sent with this "requestKey".
Call<EmptyResponse> cancelAgentChat(const std::string &requestKey);

} // namespace quillmere::ops
