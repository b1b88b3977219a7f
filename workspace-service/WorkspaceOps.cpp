#include "pairwell/json/Dates.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "pairwell/json/Write.h"
#include "service/records/Board.h"
#include "service/records/RecordFields.h"
#include "service/records/UpdateWork.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/Boards.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

namespace quillmere::workspace {

std::optional<std::string> setting(Database &db, const char *key)
{
    auto &q = db.query("SELECT value FROM settings WHERE key = ?1");
    q.bind(key);
    if (!q.step())
        return std::nullopt;
    std::string value = q.text(0);
    q.run();
    return value;
}

std::string setting(Database &db, const char *key, std::string_view fallback)
{
    auto value = setting(db, key);
    return value ? std::move(*value) : std::string(fallback);
}

std::int64_t settingInteger(Database &db, const char *key, std::int64_t fallback)
{
    const auto value = setting(db, key);
    if (!value)
        return fallback;
    try {
        return std::stoll(*value);
    } catch (const std::exception &) {
        return fallback;
    }
}

void setSetting(Database &db, const char *key, std::string_view value)
{
    db.query("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value")
        .bind(key, value)
        .run();
}

void setSettingInteger(Database &db, const char *key, std::int64_t value)
{
    setSetting(db, key, std::to_string(value));
}

std::int64_t workspaceRevision(Database &db)
{
    return settingInteger(db, "revision", 1);
}

void bumpWorkspaceRevision(Ctx &ctx)
{
    setSettingInteger(ctx.db, "revision", workspaceRevision(ctx.db) + 1);
    ctx.events.changed = true;
}

bool archiveCompletedTasks(Ctx &ctx)
{
    using namespace std::chrono;
    const std::string cutoff = pairwell::json::formatIso8601(system_clock::now() - days(7));
    // Times are all written by formatIso8601 (UTC, fixed width), so text order is time order.
    // 'Done' is written out: the partial index tasks_awaiting_archive is used only
    // for the very term it was declared with.
    ctx.db
        .query("UPDATE tasks SET archived_at = ?1 WHERE status = 'Done' AND deleted = 0 AND archived_at IS NULL "
               "AND COALESCE(recorded_completion_at, updated_at) < ?2")
        .bind(ctx.now, cutoff)
        .run();
    if (ctx.db.changes() == 0)
        return false;
    bumpWorkspaceRevision(ctx);
    return true;
}

bool agentConnectionReady(Database &db, const ServiceState &state)
{
    return state.connection && state.connection->running() && setting(db, "connectionEnabled", "0") == "1";
}

bool agentConnectionReady(Ctx &ctx)
{
    return agentConnectionReady(ctx.db, ctx.state);
}

namespace {

Workspace snapshotRecord(Ctx &ctx)
{
    Workspace snapshot{.agentConnectionReady = agentConnectionReady(ctx),
                       .theme = pairwell::QuillmereTheme::system,
                       .selectedBoard = setting(ctx.db, "selectedBoard", ""),
                       .preferencesRevision = settingInteger(ctx.db, "preferencesRevision", 1),
                       .revision = workspaceRevision(ctx.db),
                       .boards = {},
                       .tasks = {},
                       .agentRuns = runsNewestFirst(ctx.db),
                       .agentAssignments = {},
                       .agentAttention = agentAttention(ctx.db),
                       .allTasksOrder = {}};
    // The stored text is held to the four themes by set_preferences.
    snapshot.theme = pairwell::json::valueOf<pairwell::QuillmereTheme>(setting(ctx.db, "theme", "system"))
                         .value_or(pairwell::QuillmereTheme::system);
    auto &b = sql::select<BoardRow, "ORDER BY position, id">(ctx.db);
    b.bind();
    while (b.step())
        snapshot.boards.push_back(sql::read<BoardRow>(b));
    // Sized first: at 10,000 tasks, growing the lists moves megabytes.
    auto &count = ctx.db.query("SELECT COUNT(*) FROM tasks");
    count.bind();
    if (count.step()) {
        const auto tasks = static_cast<std::size_t>(count.integer(0));
        count.run();
        snapshot.tasks.reserve(tasks);
        snapshot.allTasksOrder.reserve(tasks);
    }
    auto &t = sql::select<TaskRow, "ORDER BY all_order, id">(ctx.db);
    t.bind();
    while (t.step()) {
        TaskRow row = sql::read<TaskRow>(t);
        snapshot.allTasksOrder.push_back(row.id);
        snapshot.tasks.push_back(static_cast<WorkItem &&>(row));
    }
    for (auto &[taskId, runId] : runAssignments(ctx.db))
        snapshot.agentAssignments.insert_or_assign(std::move(taskId), std::move(runId));
    return snapshot;
}

} // namespace

Value buildSnapshot(Ctx &ctx)
{
    return encode(snapshotRecord(ctx));
}

std::string snapshotText(Ctx &ctx)
{
    // Read before the snapshot: a commit in between makes the next key
    // differ, never a stale text look current.
    auto &version = ctx.db.query("PRAGMA data_version");
    version.bind();
    const SnapshotTextCache::Key key{.changes = sqlite3_total_changes64(ctx.db.handle()),
                                     .dataVersion = version.step() ? version.integer(0) : -1,
                                     .agentConnectionReady = agentConnectionReady(ctx)};
    version.run();
    SnapshotTextCache &cache = ctx.state.snapshotText;
    // The coalesced refresh that follows every change, and other clients'
    // refreshes, mostly find nothing new.
    if (key.dataVersion >= 0 && cache.key == key)
        return cache.text;
    cache = {};
    const Workspace snapshot = snapshotRecord(ctx);
    std::string text;
    // About what a task and a run take as text, so the reply is rarely moved.
    text.reserve(4096 + 640 * snapshot.tasks.size() + 512 * snapshot.agentRuns.size());
    pairwell::json::writeRecord(text, snapshot, {.escapeSlashes = false});
    cache = {.key = key, .text = text};
    return text;
}

namespace ops {

Value snapshot(Ctx &ctx, const Input &)
{
    return buildSnapshot(ctx);
}

Value setPreferences(Ctx &ctx, const Input &in)
{
    const std::int64_t current = settingInteger(ctx.db, "preferencesRevision", 1);
    if (in.integer("expectedRevision") != current)
        conflict("Your preferences changed in the meantime. Try again.");
    const auto theme = in.optText("theme");
    const auto selected = in.optText("selectedBoard");
    if (!theme && !selected)
        invalid("Send “theme” or “selectedBoard” to change.");
    if (theme && !pairwell::json::valueOf<pairwell::QuillmereTheme>(*theme))
        invalid("“theme” must be one of “graphite”, “warm-paper”, “native-light”, “system”.");
    if (selected)
        requireLength("selectedBoard", *selected, 200, "A project id");
    if (theme)
        setSetting(ctx.db, "theme", *theme);
    if (selected)
        setSetting(ctx.db, "selectedBoard", *selected);
    setSettingInteger(ctx.db, "preferencesRevision", current + 1);
    ctx.events.changed = true;
    return Value::object();
}

Value windowState(Ctx &ctx, const Input &in)
{
    ctx.state.windowVisible = in.boolean("visible");
    return Value::object();
}

Value updateWorkPending(Ctx &ctx, const Input &)
{
    // Each request is committed before its reply, so only agents can be in
    // the middle of something: an update must not end a working agent.
    return encode(UpdateWork{.pending = anyRunActive(ctx.db)});
}

} // namespace ops

} // namespace quillmere::workspace
