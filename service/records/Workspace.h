#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "service/records/AgentRun.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A task's attention settings on the dashboard; every field may be absent.
struct AgentAttentionPreference
{
    std::optional<bool> pinned;
    std::optional<std::string> snoozeUntil; // the service's text, passed on verbatim
    std::optional<std::string> snoozedRunId;
    std::optional<std::string> snoozedApprovalId;

    friend bool operator==(const AgentAttentionPreference &, const AgentAttentionPreference &) = default;
};

AgentAttentionPreference decode(const json::Value &v, const json::Path &p, json::Tag<AgentAttentionPreference>);
json::Value encode(const AgentAttentionPreference &preference);

// The reply of "snapshot": the whole workspace. It decodes whole or not at
// all: one bad board, task or run fails it, and the model keeps its previous
// snapshot.
struct Workspace
{
    std::optional<bool> agentConnectionReady; // only an explicit true counts as ready
    pairwell::QuillmereTheme theme = pairwell::QuillmereTheme::light;
    std::string selectedBoard; // may be empty or name no project
    std::int64_t preferencesRevision = 0;
    std::int64_t revision = 0;
    std::vector<Board> boards;
    std::vector<WorkItem> tasks; // all projects', trashed and archived ones included
    std::vector<AgentRun> agentRuns;
    std::map<std::string, std::string> agentAssignments;                           // task id → id of its assigned run
    std::optional<std::map<std::string, AgentAttentionPreference>> agentAttention; // by task id
    std::vector<std::string> allTasksOrder; // task ids in the all-projects manual order

    friend bool operator==(const Workspace &, const Workspace &) = default;
};

Workspace decode(const json::Value &v, const json::Path &p, json::Tag<Workspace>);
json::Value encode(const Workspace &workspace);

} // namespace quillmere
