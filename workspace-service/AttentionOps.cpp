// The dashboard's per-task attention: a pin, and a snooze that lasts until a
// time or until the run moves past the run and approval it was set on.
#include "pairwell/json/Dates.h"
#include "workspace-service/Attention.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"

namespace quillmere::workspace {

namespace {

constexpr std::size_t kMaxId = 200;

std::optional<std::string> optionalId(const Input &in, std::string_view key)
{
    if (!in.has(key) || in.isNull(key))
        return std::nullopt;
    std::string id = in.text(key);
    requireLength(key, id, kMaxId, "An id");
    return id;
}

} // namespace

std::map<std::string, AgentAttentionPreference> agentAttention(Database &db)
{
    std::map<std::string, AgentAttentionPreference> preferences;
    auto &q = sql::select<AttentionRow>(db);
    q.bind();
    while (q.step()) {
        AttentionRow row = sql::read<AttentionRow>(q);
        preferences.emplace(std::move(row.taskId), std::move(row.preference));
    }
    return preferences;
}

namespace ops {

Value setAgentAttention(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    const std::optional<bool> pinned = in.optBoolean("pinned");
    const bool snoozeGiven = in.has("snoozeUntil");
    if (!pinned && !snoozeGiven)
        invalid("Send “pinned” or “snoozeUntil” to change.");
    std::optional<std::string> until;
    std::optional<std::string> runId, approvalId;
    if (snoozeGiven && !in.isNull("snoozeUntil")) {
        const auto instant = pairwell::json::parseIso8601(in.text("snoozeUntil"));
        if (!instant)
            invalid("“snoozeUntil” must be a date and time with its zone, such as 2026-03-02T09:00:00Z.");
        // One fixed-width UTC form, so that stored times compare as text.
        until = pairwell::json::formatIso8601(*instant);
        runId = optionalId(in, "runId");
        approvalId = optionalId(in, "approvalId");
    }
    requireTask(ctx.db, taskId);
    AttentionRow row =
        sql::loadById<AttentionRow>(ctx.db, taskId).value_or(AttentionRow{.taskId = taskId, .preference = {}});
    if (pinned)
        row.preference.pinned = *pinned;
    if (snoozeGiven) {
        row.preference.snoozeUntil = until;
        row.preference.snoozedRunId = runId;
        row.preference.snoozedApprovalId = approvalId;
    }
    sql::upsert(ctx.db, row);
    // A task with nothing kept leaves no row behind.
    ctx.db
        .query("DELETE FROM agent_attention WHERE task_id = ?1 AND (pinned IS NULL OR pinned = 0) "
               "AND snooze_until IS NULL")
        .bind(taskId)
        .run();
    ctx.events.changed = true;
    return Value::object();
}

} // namespace ops

} // namespace quillmere::workspace
