#pragma once

#include "service/records/Workspace.h"
#include "workspace-service/Columns.h"

#include <string>
#include <tuple>

namespace quillmere::workspace {

// A task's pin and snooze as stored; a task with neither has no row.
struct AttentionRow
{
    std::string taskId;
    AgentAttentionPreference preference;
};

constexpr auto columnsOf(sql::Tag<AttentionRow>)
{
    using sql::column;
    using S = AttentionRow;
    using P = AgentAttentionPreference;
    return sql::Table{"agent_attention", std::tuple{
                                             column("task_id", &S::taskId),
                                             column("pinned", &S::preference, &P::pinned),
                                             column("snooze_until", &S::preference, &P::snoozeUntil),
                                             column("snoozed_run_id", &S::preference, &P::snoozedRunId),
                                             column("snoozed_approval_id", &S::preference, &P::snoozedApprovalId),
                                         }};
}

} // namespace quillmere::workspace
