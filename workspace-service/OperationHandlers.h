#pragma once

#include "workspace-service/Context.h"

#include <QCoro/QCoroFwd>

namespace quillmere::workspace::ops {

// Boards
// Adds a project at the end of the list; returns its id.
std::string insertBoard(Ctx &, std::string_view name);
Value createBoard(Ctx &, const Input &);
Value renameBoard(Ctx &, const Input &);
Value setBoardIcon(Ctx &, const Input &);
Value deleteBoard(Ctx &, const Input &);
Value getProjectFolder(Ctx &, const Input &);
Value setProjectFolder(Ctx &, const Input &);

// Tasks
Value createTask(Ctx &, const Input &);
Value captureTask(Ctx &, const Input &);
Value getTask(Ctx &, const Input &);
Value updateTask(Ctx &, const Input &);
Value moveTask(Ctx &, const Input &);
Value startIsolatedTask(Ctx &, const Input &);
Value reorderTasks(Ctx &, const Input &);
Value reorderAllTasks(Ctx &, const Input &);
Value trashTask(Ctx &, const Input &);
Value restoreTask(Ctx &, const Input &);
Value forceCompleteTask(Ctx &, const Input &);
Value setTaskPlan(Ctx &, const Input &);
Value manageArchivedTasks(Ctx &, const Input &);
Value organizeTask(Ctx &, const Input &);

// Comments and files
Value listTaskComments(Ctx &, const Input &);
Value checkTaskComments(Ctx &, const Input &);
Value addUserComment(Ctx &, const Input &);
Value retryTaskComment(Ctx &, const Input &);
Value withdrawRevisionRequest(Ctx &, const Input &);
Value readCommentImage(Ctx &, const Input &);
Value listTaskFiles(Ctx &, const Input &);
Value attachTaskFile(Ctx &, const Input &);
Value readTaskFile(Ctx &, const Input &);

// History and activity
Value getTaskHistory(Ctx &, const Input &);
Value restoreTaskRevision(Ctx &, const Input &);
Value listTaskActivity(Ctx &, const Input &);

// Previews and backups
Value previewDestructiveAction(Ctx &, const Input &);
Value confirmDestructiveAction(Ctx &, const Input &);
Value cancelRestore(Ctx &, const Input &);
Value createBackup(Ctx &, const Input &);
Value previewLegacyImport(Ctx &, const Input &);
Value dailyStatus(Ctx &, const Input &);
Value dailyConfigure(Ctx &, const Input &);
Value dailyRun(Ctx &, const Input &);
// The day's backup when daily backups are on and none was made today.
Value dailyRunIfDue(Ctx &, const Input &);

// Workspace, settings and agents
Value snapshot(Ctx &, const Input &);
Value changesSince(Ctx &, const Input &);
Value setPreferences(Ctx &, const Input &);
Value windowState(Ctx &, const Input &);
Value updateWorkPending(Ctx &, const Input &);
// A partial update of a task's pin or snooze on the dashboard.
Value setAgentAttention(Ctx &, const Input &);
Value workspaceFind(Ctx &, const Input &);
Value getAgentSettings(Ctx &, const Input &);
Value setAgentSettings(Ctx &, const Input &);
Value connectionStatus(Ctx &, const Input &);
Value setConnection(Ctx &, const Input &);
Value resetConnectionKey(Ctx &, const Input &);
Value testConnection(Ctx &, const Input &);
Value agentSetupFields(Ctx &, const Input &);
Value clientConfiguration(Ctx &, const Input &);
Value copyTerminalSetup(Ctx &, const Input &);
Value prepareProject(Ctx &, const Input &);
Value writeProject(Ctx &, const Input &);
Value saveExtension(Ctx &, const Input &);
Value listProductivitySkills(Ctx &, const Input &);
Value skillStatus(Ctx &, const Input &);
Value installSkills(Ctx &, const Input &);
Value listCommunitySkills(Ctx &, const Input &);
Value communitySkillStatus(Ctx &, const Input &);
// Null for a skill the catalog doesn't hold.
Value communitySkillPlan(Ctx &, const Input &);
// A task titled "Install <title> skill" sent to the agent at once; the
// service never runs an installer itself.
Value installCommunitySkill(Ctx &, const Input &);
Value agentOptions(Ctx &, const Input &);
Value getAgentModels(Ctx &, const Input &);
Value setAgentModels(Ctx &, const Input &);
Value agentEfforts(Ctx &, const Input &);
// The skills and commands the agent finds for the task; never null.
Value agentActions(Ctx &, const Input &);
// The Agent Council: the seats and files it may use, and the review of
// exactly what a consultation would share.
Value councilOptions(Ctx &, const Input &);
Value councilPreview(Ctx &, const Input &);
// Its consultations: started once per "requestID", read, asked again and
// canceled; the jobs run in `CouncilRuns`.
Value councilStart(Ctx &, const Input &);
Value councilStatus(Ctx &, const Input &);
Value councilRetry(Ctx &, const Input &);
Value councilCancel(Ctx &, const Input &);
// The goal of a task's Codex conversation, through the runner's goals.
Value codexGoal(Ctx &, const Input &);
Value changeCodexGoal(Ctx &, const Input &);
Value taskDraft(Ctx &, const Input &);
Value saveTaskDraft(Ctx &, const Input &);

// Agent runs and their conversations
Value getTaskAgentRun(Ctx &, const Input &);
Value taskConversation(Ctx &, const Input &);
// The task's comments with the workspace revision, and whether the composer
// request named by "composerRequestKey" has been stored.
Value taskComments(Ctx &, const Input &);
Value stopAgentRun(Ctx &, const Input &);
Value answerAgentApproval(Ctx &, const Input &);
Value answerQuestions(Ctx &, const Input &);
Value recoverAgentRun(Ctx &, const Input &);
Value steerCodexTurn(Ctx &, const Input &);
Value openAgentThread(Ctx &, const Input &);
Value agentLimits(Ctx &, const Input &);

// The task inspector's agent access and the conversation tools
Value taskConnectionStatus(Ctx &, const Input &);
// The only reply that carries the client configuration.
Value taskConnectionOpen(Ctx &, const Input &);
Value taskConnectionRevoke(Ctx &, const Input &);
Value taskVerifyQuote(Ctx &, const Input &);
Value taskFind(Ctx &, const Input &);
// NOT_FOUND for an entry that is gone; never null.
Value taskFindSource(Ctx &, const Input &);
// The run's task workspace back to its starting commit, after a safety copy;
// confirmed once per "requestID". Git runs off the event loop, so these
// answer later.
QCoro::Task<Value> taskRecoveryPreview(Ctx &, Value input);
QCoro::Task<Value> taskRecoveryConfirm(Ctx &, Value input);
// The git actions on the run's task workspace: a preview with its
// fingerprint, and a confirmation applied once per "requestID".
QCoro::Task<Value> taskCommitPreview(Ctx &, Value input);
QCoro::Task<Value> taskCommitConfirm(Ctx &, Value input);
QCoro::Task<Value> taskPushPreview(Ctx &, Value input);
QCoro::Task<Value> taskPushConfirm(Ctx &, Value input);
QCoro::Task<Value> taskPullPreview(Ctx &, Value input);
QCoro::Task<Value> taskPullConfirm(Ctx &, Value input);
// The task work pane: the run's command output and the end of its log.
Value taskLogs(Ctx &, const Input &);
// A new run of another agent on the task, seeded with the user's message
// and excerpts of earlier replies; once per "requestKey".
Value startProviderHandoff(Ctx &, const Input &);
// Withdraws a text an agent is drafting; {} whether or not it still ran.
Value cancelTaskText(Ctx &, const Input &);
Value cancelAgentChat(Ctx &, const Input &);
Value stopChat(Ctx &, const Input &);

// The phone companion. The phone's view of the whole workspace in one read.
Value phoneSnapshot(Ctx &, const Input &);
// One field of a task, checked against the value the phone saw.
Value setTaskField(Ctx &, const Input &);
Value deleteArchivedTask(Ctx &, const Input &);
Value emptyTrash(Ctx &, const Input &);
// A task placed beside another card of the column it is (or goes) in.
Value reorderTask(Ctx &, const Input &);
// Another agent takes the task over; "stopping" while the current one stops.
Value phoneHandoff(Ctx &, const Input &);
// A paired device's signed commands on the task's current run.
Value acceptPairedMessage(Ctx &, const Input &);
Value acceptPairedStop(Ctx &, const Input &);
Value acceptPairedAnswer(Ctx &, const Input &);
// A page of the run's conversation; with "after", "unchanged" while the
// thread still is what that cursor saw.
Value pairedThreadPage(Ctx &, const Input &);
// An Agent Council request of a paired device, answered in its reply form.
Value pairedCouncil(Ctx &, const Input &);
// The reply fields the phone reads from every change it asks for: the
// revision it moved to ("revision", at least 1) and the task concerned.
void addMutationFields(Ctx &, const Input &, Value &reply);

} // namespace quillmere::workspace::ops
