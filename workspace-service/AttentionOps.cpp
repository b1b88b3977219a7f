// The dashboard's per-task attention: a pin, and a snooze that lasts until a
// time or until the run moves past the run and approval it was set on.
#include "pairwell/json/Dates.h"
#include "workspace-service/Operations.h"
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
    auto &q = db.query("SELECT task_id, pinned, snooze_until, snoozed_run_id, snoozed_approval_id "
                       "FROM agent_attention");
    q.bind();
    while (q.step())
        preferences.emplace(q.text(0), AgentAttentionPreference{.pinned = q.optBoolean(1),
                                                                .snoozeUntil = q.optText(2),
                                                                .snoozedRunId = q.optText(3),
                                                                .snoozedApprovalId = q.optText(4)});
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
    ctx.db.query("INSERT OR IGNORE INTO agent_attention (task_id) VALUES (?1)").bind(taskId).run();
    if (pinned)
        ctx.db.query("UPDATE agent_attention SET pinned = ?2 WHERE task_id = ?1").bind(taskId, *pinned).run();
    if (snoozeGiven)
        ctx.db
            .query("UPDATE agent_attention SET snooze_until = ?2, snoozed_run_id = ?3, snoozed_approval_id = ?4 "
                   "WHERE task_id = ?1")
            .bind(taskId, until, runId, approvalId)
            .run();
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
