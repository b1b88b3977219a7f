#pragma once

// The keys of the snapshot's records, each record's once: the strict reader,
// the writer to values, the direct text writer of the service and the fast
// reader of long replies are all driven from these lists.

#include "pairwell/json/Fields.h"
#include "service/records/AgentRun.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"
#include "service/records/Workspace.h"

#include <tuple>

namespace quillmere {

constexpr auto fieldsOf(json::Tag<Board>)
{
    using json::field;
    return std::tuple{
        field("id", &Board::id),
        field("name", &Board::name),
        field("icon", &Board::icon),
        field("position", &Board::position),
        field("revision", &Board::revision),
        field("createdAt", &Board::createdAt),
    };
}

constexpr auto fieldsOf(json::Tag<WorkItem>)
{
    using json::field;
    using T = WorkItem;
    return std::tuple{
        field("id", &T::id),
        field("taskKey", &T::taskKey),
        field("boardId", &T::boardId),
        field("title", &T::title),
        field("notes", &T::notes),
        field("planMarkdown", &T::planMarkdown),
        field("issueType", &T::issueType),
        field("status", &T::status),
        field("priority", &T::priority),
        field("definitionOfDone", &T::definitionOfDone),
        field("dueDate", &T::dueDate),
        field("commentCount", &T::commentCount),
        field("imageCount", &T::imageCount),
        field("position", &T::position),
        field("deleted", &T::deleted),
        field("deletedAt", &T::deletedAt),
        field("archivedAt", &T::archivedAt),
        field("revision", &T::revision),
        field("createdAt", &T::createdAt),
        field("updatedAt", &T::updatedAt),
        field("recordedCompletionAt", &T::recordedCompletionAt),
    };
}

constexpr auto fieldsOf(json::Tag<AgentRun::Approval::Question::Choice>)
{
    using json::field;
    using T = AgentRun::Approval::Question::Choice;
    return std::tuple{field("id", &T::id), field("title", &T::title), field("details", &T::details)};
}

constexpr auto fieldsOf(json::Tag<AgentRun::Approval::Question>)
{
    using json::field;
    using T = AgentRun::Approval::Question;
    return std::tuple{field("id", &T::id), field("text", &T::text), field("multiple", &T::multiple),
                      field("options", &T::options)};
}

constexpr auto fieldsOf(json::Tag<AgentRun::Approval>)
{
    using json::field;
    using T = AgentRun::Approval;
    return std::tuple{
        field("id", &T::id),
        field("title", &T::title),
        field("details", &T::details),
        field("canApprove", &T::canApprove),
        field("questions", &T::questions),
        field("requestDigest", &T::requestDigest),
        field("canReviewRemotely", &T::canReviewRemotely),
    };
}

constexpr auto fieldsOf(json::Tag<AgentRun::Usage>)
{
    using json::field;
    using T = AgentRun::Usage;
    return std::tuple{
        field("scope", &T::scope),
        field("inputTokens", &T::inputTokens),
        field("outputTokens", &T::outputTokens),
        field("contextLimit", &T::contextLimit),
        field("contextUsed", &T::contextUsed),
        field("costEstimateUSD", &T::costEstimateUSD),
    };
}

constexpr auto fieldsOf(json::Tag<AgentRun::TaskWorkspace>)
{
    return std::tuple{json::field("worktree", &AgentRun::TaskWorkspace::worktree)};
}

constexpr auto fieldsOf(json::Tag<AgentRun::Handoff>)
{
    return std::tuple{json::field("previousAgent", &AgentRun::Handoff::previousAgent)};
}

constexpr auto fieldsOf(json::Tag<AgentRun>)
{
    using json::field;
    using T = AgentRun;
    return std::tuple{
        field("id", &T::id),
        field("taskId", &T::taskId),
        field("agent", &T::agent),
        field("workingFolder", &T::workingFolder),
        field("state", &T::state),
        field("threadId", &T::threadId),
        field("pickedUpAt", &T::pickedUpAt),
        field("updatedAt", &T::updatedAt),
        field("summary", &T::summary),
        field("approval", &T::approval),
        field("resumableStop", &T::resumableStop),
        field("awaitingProvider", &T::awaitingProvider),
        field("codexTurnId", &T::codexTurnId),
        field("stopRequestedAt", &T::stopRequestedAt),
        field("model", &T::model),
        field("effort", &T::effort),
        field("usage", &T::usage),
        field("taskWorkspace", &T::taskWorkspace),
        field("startCommit", &T::startCommit),
        field("previewUrl", &T::previewUrl),
        field("logPath", &T::logPath),
        field("changes", &T::changes),
        field("handoff", &T::handoff),
    };
}

constexpr auto fieldsOf(json::Tag<TaskAgentRecovery::Availability>)
{
    using T = TaskAgentRecovery::Availability;
    return std::tuple{json::field("actions", &T::actions), json::field("requiresReopen", &T::requiresReopen)};
}

constexpr auto fieldsOf(json::Tag<TaskAgentRecovery>)
{
    using T = TaskAgentRecovery;
    return std::tuple{json::field("run", &T::run), json::field("recovery", &T::recovery)};
}

constexpr auto fieldsOf(json::Tag<AgentAttentionPreference>)
{
    using json::field;
    using T = AgentAttentionPreference;
    return std::tuple{field("pinned", &T::pinned), field("snoozeUntil", &T::snoozeUntil),
                      field("snoozedRunId", &T::snoozedRunId), field("snoozedApprovalId", &T::snoozedApprovalId)};
}

constexpr auto fieldsOf(json::Tag<ChangeMark>)
{
    using json::field;
    return std::tuple{field("log", &ChangeMark::log), field("revision", &ChangeMark::revision)};
}

constexpr auto fieldsOf(json::Tag<Workspace>)
{
    using json::field;
    using T = Workspace;
    return std::tuple{
        field("agentConnectionReady", &T::agentConnectionReady),
        field("theme", &T::theme),
        field("selectedBoard", &T::selectedBoard),
        field("preferencesRevision", &T::preferencesRevision),
        field("revision", &T::revision),
        field("boards", &T::boards),
        field("tasks", &T::tasks),
        field("agentRuns", &T::agentRuns),
        field("agentAssignments", &T::agentAssignments),
        field("agentAttention", &T::agentAttention),
        field("allTasksOrder", &T::allTasksOrder),
        field("changes", &T::changes),
    };
}

constexpr auto fieldsOf(json::Tag<TaskChange>)
{
    using json::field;
    return std::tuple{field("id", &TaskChange::id), field("fields", &TaskChange::fields)};
}

constexpr auto fieldsOf(json::Tag<WorkspaceChanges>)
{
    using json::field;
    using T = WorkspaceChanges;
    return std::tuple{
        field("changes", &T::changes),         field("stale", &T::stale),
        field("workspace", &T::workspace),     field("tasks", &T::tasks),
        field("taskChanges", &T::taskChanges), field("removed", &T::removed),
        field("placedAfter", &T::placedAfter),
    };
}

} // namespace quillmere
