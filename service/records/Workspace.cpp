#include "service/records/Workspace.h"

#include "service/records/RecordEncoding.h"

namespace quillmere {

AgentAttentionPreference decode(const json::Value &v, const json::Path &p, json::Tag<AgentAttentionPreference>)
{
    const json::Object o(v, p);
    return AgentAttentionPreference{
        .pinned = o.optional<bool>("pinned"),
        .snoozeUntil = o.optional<std::string>("snoozeUntil"),
        .snoozedRunId = o.optional<std::string>("snoozedRunId"),
        .snoozedApprovalId = o.optional<std::string>("snoozedApprovalId"),
    };
}

json::Value encode(const AgentAttentionPreference &preference)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "pinned", preference.pinned);
    put(o, "snoozeUntil", preference.snoozeUntil);
    put(o, "snoozedRunId", preference.snoozedRunId);
    put(o, "snoozedApprovalId", preference.snoozedApprovalId);
    return o;
}

Workspace decode(const json::Value &v, const json::Path &p, json::Tag<Workspace>)
{
    const json::Object o(v, p);
    return Workspace{
        .agentConnectionReady = o.optional<bool>("agentConnectionReady"),
        .theme = o.required<pairwell::QuillmereTheme>("theme"),
        .selectedBoard = o.required<std::string>("selectedBoard"),
        .preferencesRevision = o.required<std::int64_t>("preferencesRevision"),
        .revision = o.required<std::int64_t>("revision"),
        .boards = o.required<std::vector<Board>>("boards"),
        .tasks = o.required<std::vector<WorkItem>>("tasks"),
        .agentRuns = o.required<std::vector<AgentRun>>("agentRuns"),
        .agentAssignments = o.required<std::map<std::string, std::string>>("agentAssignments"),
        .agentAttention = o.optional<std::map<std::string, AgentAttentionPreference>>("agentAttention"),
        .allTasksOrder = o.required<std::vector<std::string>>("allTasksOrder"),
    };
}

json::Value encode(const Workspace &workspace)
{
    using records::put;
    using records::toJson;
    json::Value o = json::Value::object();
    put(o, "agentConnectionReady", workspace.agentConnectionReady);
    put(o, "theme", json::encode(workspace.theme));
    put(o, "selectedBoard", workspace.selectedBoard);
    put(o, "preferencesRevision", workspace.preferencesRevision);
    put(o, "revision", workspace.revision);
    put(o, "boards", toJson(workspace.boards));
    put(o, "tasks", toJson(workspace.tasks));
    put(o, "agentRuns", toJson(workspace.agentRuns));
    put(o, "agentAssignments", toJson(workspace.agentAssignments));
    put(o, "agentAttention", workspace.agentAttention);
    put(o, "allTasksOrder", toJson(workspace.allTasksOrder));
    return o;
}

} // namespace quillmere
