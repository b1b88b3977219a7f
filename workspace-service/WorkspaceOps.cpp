#include "pairwell/json/Dates.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "pairwell/json/Write.h"
#include "pairwell/json/WriteRecordWith.h"
#include "service/records/Board.h"
#include "service/records/RecordFields.h"
#include "service/records/UpdateWork.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/Boards.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

#include <algorithm>
#include <string_view>
#include <vector>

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

// Times are all written by formatIso8601 (UTC, fixed width), so text order is time order.
// 'Done' is written out: the partial index tasks_awaiting_archive is used only
// for the very term it was declared with.
#define QUILLMERE_ARCHIVE_DUE                                                                                           \
    "status = 'Done' AND deleted = 0 AND archived_at IS NULL AND COALESCE(recorded_completion_at, updated_at) < ?1"

namespace {

std::string archiveCutoff()
{
    using namespace std::chrono;
    return pairwell::json::formatIso8601(system_clock::now() - days(7));
}

} // namespace

bool archiveCompletedTasks(Ctx &ctx)
{
    ctx.db.query("UPDATE tasks SET archived_at = ?2 WHERE " QUILLMERE_ARCHIVE_DUE).bind(archiveCutoff(), ctx.now).run();
    if (ctx.db.changes() == 0)
        return false;
    bumpWorkspaceRevision(ctx);
    return true;
}

bool completedTasksDue(Database &db)
{
    auto &q = db.query("SELECT 1 FROM tasks WHERE " QUILLMERE_ARCHIVE_DUE " LIMIT 1");
    q.bind(archiveCutoff());
    const bool due = q.step();
    q.run();
    return due;
}

#undef QUILLMERE_ARCHIVE_DUE

bool agentConnectionReady(Database &db, const ServiceState &state)
{
    return state.connection && state.connection->running() && setting(db, "connectionEnabled", "0") == "1";
}

bool agentConnectionReady(Ctx &ctx)
{
    return agentConnectionReady(ctx.db, ctx.state);
}

namespace {

// Everything but the tasks, which the callers read as they need them.
Workspace snapshotRecordWithoutTasks(Ctx &ctx)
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
    for (auto &[taskId, runId] : runAssignments(ctx.db))
        snapshot.agentAssignments.insert_or_assign(std::move(taskId), std::move(runId));
    return snapshot;
}

std::size_t taskCount(Database &db)
{
    auto &count = db.query("SELECT COUNT(*) FROM tasks");
    count.bind();
    if (!count.step())
        return 0;
    const auto tasks = static_cast<std::size_t>(count.integer(0));
    count.run();
    return tasks;
}

Workspace snapshotRecord(Ctx &ctx)
{
    Workspace snapshot = snapshotRecordWithoutTasks(ctx);
    // Sized first: at 10,000 tasks, growing the lists moves megabytes.
    const std::size_t tasks = taskCount(ctx.db);
    snapshot.tasks.reserve(tasks);
    snapshot.allTasksOrder.reserve(tasks);
    auto &t = sql::select<TaskRow, "ORDER BY all_order, id">(ctx.db);
    t.bind();
    while (t.step()) {
        TaskRow row = sql::read<TaskRow>(t);
        snapshot.allTasksOrder.push_back(row.id);
        snapshot.tasks.push_back(static_cast<WorkItem &&>(row));
    }
    return snapshot;
}

// The snapshot's text with each task's text taken from the last writing
// where its row has not changed since. `previous` is the last text, which the
// pieces point into; they point into `out` afterwards.
void writeSnapshotText(Ctx &ctx, SnapshotTextCache &cache, const std::string &previous, std::string &out)
{
    Workspace snapshot = snapshotRecordWithoutTasks(ctx);
    const std::size_t tasks = taskCount(ctx.db);
    snapshot.allTasksOrder.reserve(tasks);
    const std::uint64_t writing = ++cache.writing;
    // The tasks are read first: allTasksOrder, written before them, is
    // filled as they are read.
    std::string taskText;
    taskText.reserve(std::max(previous.size(), 640 * tasks));
    std::vector<SnapshotTextCache::TaskPiece *> placed;
    placed.reserve(tasks);
    std::string row;
    auto &t = sql::select<TaskRow, "ORDER BY all_order, id">(ctx.db);
    t.bind();
    while (t.step()) {
        const std::string_view id = t.view(0);
        row.clear();
        t.appendRowBytes(row);
        auto found = cache.tasks.find(id);
        if (found == cache.tasks.end())
            found = cache.tasks.try_emplace(std::string(id)).first;
        SnapshotTextCache::TaskPiece &piece = found->second;
        if (!taskText.empty())
            taskText += ',';
        const std::size_t start = taskText.size();
        // Only a piece of the last writing points into `previous`; one seen
        // in this writing already would be an id read twice, which the
        // primary key rules out, and is written again rather than trusted.
        if (piece.seen + 1 == writing && piece.row == row && piece.offset + piece.length <= previous.size()) {
            taskText.append(previous, piece.offset, piece.length);
        } else {
            const TaskRow task = sql::read<TaskRow>(t);
            pairwell::json::writeRecord(taskText, static_cast<const WorkItem &>(task), {.escapeSlashes = false});
            piece.row.swap(row);
        }
        piece.offset = start;
        piece.length = taskText.size() - start;
        piece.seen = writing;
        placed.push_back(&piece);
        snapshot.allTasksOrder.emplace_back(id);
    }
    // Rows gone from the store (emptied from Trash) take their pieces along.
    std::erase_if(cache.tasks, [&](const auto &entry) { return entry.second.seen != writing; });
    out.reserve(4096 + taskText.size() + 64 * tasks + 512 * snapshot.agentRuns.size());
    std::size_t tasksAt = 0;
    pairwell::json::writeRecordWith(out, snapshot, {.escapeSlashes = false}, "tasks", [&](std::string &text) {
        text += '[';
        tasksAt = text.size();
        text += taskText;
        text += ']';
    });
    for (SnapshotTextCache::TaskPiece *piece : placed)
        piece->offset += tasksAt;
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
    cache.key = {};
    std::string text;
    try {
        writeSnapshotText(ctx, cache, cache.text, text);
    } catch (...) {
        // The pieces may point into a text never finished.
        cache = {};
        throw;
    }
    cache.text = text;
    cache.key = key;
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
