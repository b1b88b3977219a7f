#pragma once

// The code of every error the workspace service answers with: one list for
// the service's writers, the app's readers and the paired phone's receipts,
// so a code misspelt anywhere does not compile. A code this version does not
// know still reaches the app as text.

#include "pairwell/WireWord.h"

namespace pairwell::error_code {

using Code = WireWord<struct ErrorCodeKind>;

inline constexpr Code invalidArgument{"INVALID_ARGUMENT"}; // nothing changed
inline constexpr Code notFound{"NOT_FOUND"};
inline constexpr Code conflict{"CONFLICT"}; // "details.current" is the current task where a task is concerned
inline constexpr Code notSupported{"NOT_SUPPORTED"};
inline constexpr Code mcpDisabled{"MCP_DISABLED"}; // the agent connection is off
inline constexpr Code agentNotInstalled{"AGENT_NOT_INSTALLED"};
inline constexpr Code agentSetupRequired{"AGENT_SETUP_REQUIRED"};
inline constexpr Code threadOpenFailed{"THREAD_OPEN_FAILED"};
inline constexpr Code threadInUse{"THREAD_IN_USE"};
inline constexpr Code gitFailed{"GIT_FAILED"};
inline constexpr Code notARepository{"NOT_A_REPOSITORY"};
inline constexpr Code backupFailed{"BACKUP_FAILED"};
inline constexpr Code storage{"STORAGE"};
inline constexpr Code serviceError{"SERVICE_ERROR"};
inline constexpr Code profileInUse{"PROFILE_IN_USE"};         // another service holds the profile
inline constexpr Code requestKeyReused{"REQUEST_KEY_REUSED"}; // the key answered another operation
inline constexpr Code invalidState{"INVALID_STATE"};          // the task is not where the operation applies
// A paired device's commands and the phone's hand-off.
inline constexpr Code commandExpired{"COMMAND_EXPIRED"};
inline constexpr Code staleRun{"STALE_RUN"};             // the run named is not the task's current run
inline constexpr Code runUnavailable{"RUN_UNAVAILABLE"}; // the run cannot take a message
inline constexpr Code staleApproval{"STALE_APPROVAL"};   // the pending approval has another digest
inline constexpr Code toolUnavailable{"TOOL_UNAVAILABLE"};
inline constexpr Code handoffUnavailable{"HANDOFF_UNAVAILABLE"};
// The phone's receipt table turns these into `rejected` receipts as well;
// this version's service answers with none of them (a task in Trash comes
// back NOT_FOUND).
inline constexpr Code inTrash{"IN_TRASH"};
inline constexpr Code emptyComment{"EMPTY_COMMENT"};
inline constexpr Code withdrawn{"WITHDRAWN"};
inline constexpr Code agentAlreadyRunning{"AGENT_ALREADY_RUNNING"};
inline constexpr Code completionProofRequired{"COMPLETION_PROOF_REQUIRED"};

} // namespace pairwell::error_code
