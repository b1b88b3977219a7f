#pragma once

// The name of every operation the app sends the workspace service, shared by
// the app's operation table and the service's route table: a name misspelt on
// either side does not compile.

#include "pairwell/WireWord.h"

namespace quillmere::operation {

using Name = pairwell::WireWord<struct OperationKind>;

// Workspace and boards.
inline constexpr Name snapshot{"snapshot"};
inline constexpr Name changesSince{"changes_since"};
inline constexpr Name setPreferences{"set_preferences"};
inline constexpr Name createBoard{"create_board"};
inline constexpr Name renameBoard{"rename_board"};
inline constexpr Name setBoardIcon{"set_board_icon"};
inline constexpr Name deleteBoard{"delete_board"};
inline constexpr Name getProjectFolder{"get_project_folder"};
inline constexpr Name setProjectFolder{"set_project_folder"};

// Tasks.
inline constexpr Name createTask{"create_task"};
inline constexpr Name captureTask{"capture_task"};
inline constexpr Name getTask{"get_task"};
inline constexpr Name updateTask{"update_task"};
inline constexpr Name moveTask{"move_task"};
inline constexpr Name reorderTasks{"reorder_tasks"};
inline constexpr Name reorderAllTasks{"reorder_all_tasks"};
inline constexpr Name trashTask{"trash_task"};
inline constexpr Name restoreTask{"restore_task"};
inline constexpr Name forceCompleteTask{"force_complete_task"};
inline constexpr Name setTaskPlan{"set_task_plan"};
inline constexpr Name manageArchivedTasks{"manage_archived_tasks"};
inline constexpr Name organizeTask{"companion_organize_task"};

// Comments, images and files.
inline constexpr Name listTaskComments{"list_task_comments"};
inline constexpr Name checkTaskComments{"check_task_comments"};
inline constexpr Name addUserComment{"add_user_comment"};
inline constexpr Name retryTaskComment{"retry_task_comment"};
inline constexpr Name withdrawRevisionRequest{"withdraw_revision_request"};
inline constexpr Name readCommentImage{"read_comment_image"};
inline constexpr Name listTaskFiles{"list_task_files"};
inline constexpr Name attachTaskFile{"attach_task_file"};
inline constexpr Name readTaskFile{"read_task_file"};

// History and activity.
inline constexpr Name getTaskHistory{"get_task_history"};
inline constexpr Name restoreTaskRevision{"restore_task_revision"};
inline constexpr Name listTaskActivity{"list_task_activity"};

// Destructive previews and backups.
inline constexpr Name previewDestructiveAction{"preview_destructive_action"};
inline constexpr Name confirmDestructiveAction{"confirm_destructive_action"};
inline constexpr Name cancelRestore{"native_cancel_restore"};
inline constexpr Name createBackup{"create_backup"};
inline constexpr Name previewLegacyImport{"native_preview_electron"};

// Window, updates and search.
inline constexpr Name windowState{"native_window_state"};
inline constexpr Name updateWorkPending{"native_update_work_pending"};
inline constexpr Name workspaceFind{"native_workspace_find"};

// Task conversation.
inline constexpr Name taskConversation{"native_task_conversation"};
inline constexpr Name taskComments{"native_task_comments"};
inline constexpr Name taskDraft{"native_task_draft"};
inline constexpr Name saveTaskDraft{"native_task_save_draft"};
inline constexpr Name startIsolatedTask{"native_start_isolated_task"};
inline constexpr Name steerCodexTurn{"native_steer_codex_turn"};
inline constexpr Name taskStop{"native_task_stop"};
inline constexpr Name taskAnswer{"native_task_answer"};
inline constexpr Name answerAgentApproval{"answer_agent_approval"};
inline constexpr Name recoverAgentRun{"recover_agent_run"};
inline constexpr Name getTaskAgentRun{"get_task_agent_run"};

// Run details.
inline constexpr Name stopAgentRun{"stop_agent_run"};
inline constexpr Name openAgentThread{"open_agent_thread"};

// Inspector and run connection.
inline constexpr Name taskRecoveryPreview{"native_task_recovery_preview"};
inline constexpr Name taskRecoveryConfirm{"native_task_recovery_confirm"};
inline constexpr Name taskConnectionStatus{"native_task_connection_status"};
inline constexpr Name taskConnectionOpen{"native_task_connection_open"};
inline constexpr Name taskConnectionRevoke{"native_task_connection_revoke"};

// Conversation tools.
inline constexpr Name taskFind{"native_task_find"};
inline constexpr Name taskFindSource{"native_task_find_source"};
inline constexpr Name taskVerifyQuote{"native_task_verify_quote"};

// Composer sheets.
inline constexpr Name taskText{"native_task_text"};
inline constexpr Name cancelTaskText{"native_cancel_task_text"};
inline constexpr Name startProviderHandoff{"native_start_provider_handoff"};

// The workspace agent chat.
inline constexpr Name cancelAgentChat{"native_cancel_agent_chat"};

// Work pane and git actions.
inline constexpr Name taskChanges{"native_task_changes"};
inline constexpr Name taskLogs{"native_task_logs"};
inline constexpr Name taskCommitPreview{"native_task_commit_preview"};
inline constexpr Name taskCommitConfirm{"native_task_commit_confirm"};
inline constexpr Name taskPushPreview{"native_task_push_preview"};
inline constexpr Name taskPushConfirm{"native_task_push_confirm"};
inline constexpr Name taskPullPreview{"native_task_pull_preview"};
inline constexpr Name taskPullConfirm{"native_task_pull_confirm"};

// Agent tools.
inline constexpr Name agentActions{"native_agent_actions"};
inline constexpr Name agentEfforts{"native_agent_efforts"};
inline constexpr Name codexGoal{"native_codex_goal"};
inline constexpr Name changeCodexGoal{"native_change_codex_goal"};
inline constexpr Name councilOptions{"native_task_council_options"};
inline constexpr Name councilStatus{"native_task_council_status"};
inline constexpr Name councilPreview{"native_task_council_preview"};
inline constexpr Name councilStart{"native_task_council_start"};
inline constexpr Name councilRetry{"native_task_council_retry"};
inline constexpr Name councilCancel{"native_task_council_cancel"};

// Sending from the board and dashboard.
inline constexpr Name agentOptions{"native_agent_options"};
inline constexpr Name setAgentAttention{"native_set_agent_attention"};
inline constexpr Name draftTask{"native_draft_task"};

// Agent chat.
inline constexpr Name agentChat{"native_agent_chat"};
inline constexpr Name stopChat{"native_stop_chat"};

// Agents, models and connections.
inline constexpr Name getAgentSettings{"get_agent_settings"};
inline constexpr Name setAgentSettings{"set_agent_settings"};
inline constexpr Name agentRuntimeStatus{"agent_runtime_status"};
inline constexpr Name getAgentModels{"get_agent_models"};
inline constexpr Name setAgentModels{"set_agent_models"};
inline constexpr Name agentLimits{"native_agent_limits"};
inline constexpr Name connectionStatus{"connection_status"};
inline constexpr Name setConnection{"set_connection"};
inline constexpr Name resetConnectionKey{"reset_connection_key"};
inline constexpr Name testConnection{"native_test_connection"};
inline constexpr Name agentSetupFields{"agent_setup_fields"};
inline constexpr Name clientConfiguration{"client_configuration"};
inline constexpr Name copyTerminalSetup{"copy_terminal_setup"};
inline constexpr Name prepareProject{"native_prepare_project"};
inline constexpr Name writeProject{"native_write_project"};
inline constexpr Name saveExtension{"native_save_extension"};

// Skills.
inline constexpr Name listProductivitySkills{"list_productivity_skills"};
inline constexpr Name productivitySkillStatus{"productivity_skill_status"};
inline constexpr Name installProductivitySkills{"install_productivity_skills"};
inline constexpr Name listCommunitySkills{"list_community_skills"};
inline constexpr Name communitySkillStatus{"community_skill_status"};
inline constexpr Name communitySkillPlan{"community_skill_plan"};
inline constexpr Name installCommunitySkill{"install_community_skill"};

// The phone companion: the phone's reads and changes, and a paired device's
// commands on a task's agent run.
inline constexpr Name phoneSnapshot{"native_phone_snapshot"};
inline constexpr Name phoneActivity{"native_phone_activity"};
inline constexpr Name setTaskField{"companion_set_task_field"};
inline constexpr Name deleteArchivedTask{"companion_delete_archived_task"};
inline constexpr Name emptyTrash{"companion_empty_trash"};
inline constexpr Name reorderTask{"companion_reorder_task"};
inline constexpr Name phoneHandoff{"native_phone_handoff"};
inline constexpr Name acceptPairedMessage{"native_accept_paired_message"};
inline constexpr Name acceptPairedStop{"native_accept_paired_stop"};
inline constexpr Name acceptPairedAnswer{"native_accept_paired_answer"};
inline constexpr Name pairedThreadPage{"native_paired_thread_page"};
inline constexpr Name watchPairedThread{"native_watch_paired_thread"};
inline constexpr Name pairedCouncil{"native_paired_council"};

// Daily backup.
inline constexpr Name dailyStatus{"native_daily_status"};
inline constexpr Name dailyConfigure{"native_daily_configure"};
inline constexpr Name dailyRun{"native_daily_run"};

} // namespace quillmere::operation
