#include "pairwell/json/Dates.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Write.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "service/records/Board.h"
#include "service/records/RecordFields.h"
#include "service/records/UpdateWork.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/Boards.h"
#include "workspace-service/Columns.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
#define QUILLMERE_ARCHIVE_DUE                                                                                          \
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
    if (due)
        q.run(); // to its end, which resets it; a step that found nothing has reset it already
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

struct ChangeLogState
{
    ChangeMark mark;
    std::int64_t orderRevision = 0;
    std::int64_t horizon = 0;
};

constexpr auto columnsOf(sql::Tag<ChangeLogState>)
{
    using sql::column;
    using S = ChangeLogState;
    return sql::Table{"change_log", std::tuple{
                                        column("log", &S::mark, &ChangeMark::log),
                                        column("revision", &S::mark, &ChangeMark::revision),
                                        column("order_revision", &S::orderRevision),
                                        column("horizon", &S::horizon),
                                    }};
}

ChangeLogState changeLogState(Database &db)
{
    std::optional<ChangeLogState> state = sql::loadFirst<ChangeLogState, "WHERE id = 1">(db);
    if (!state)
        throw OperationError(error_code::storage, "The workspace’s change log is missing.", false);
    return *state;
}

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
                       .allTasksOrder = {},
                       .changes = changeLogState(ctx.db).mark};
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

// "SELECT <every task column>, change_mark FROM tasks <tail>": the row and
// the mark it was read with. Kept for the life of the process: the connection
// keeps its prepared statements by the address of their text.
std::string markedTaskSelect(std::string_view tail)
{
    std::string text = "SELECT ";
    for (const std::string_view name : sql::columnNames<TaskRow>()) {
        text += name;
        text += ", ";
    }
    text += "change_mark FROM tasks ";
    text += tail;
    return text;
}

const std::string &markedTasksInOrder()
{
    static const std::string text = markedTaskSelect("ORDER BY all_order, id");
    return text;
}

const std::string &markedTaskById()
{
    static const std::string text = markedTaskSelect("WHERE id = ?1");
    return text;
}

constexpr int kMarkColumn = int(sql::columnCount<TaskRow>());

// The snapshot's text with each task's text taken from the last writing
// where its row's change mark has not moved since. `previous` is the last
// text, which the pieces point into; they point into `out` afterwards. Runs
// in one read transaction: the ids and marks read first and the rows read
// after are of the same moment.
void writeSnapshotText(Ctx &ctx, SnapshotTextCache &cache, const std::string &previous, std::string &out)
{
    using Piece = SnapshotTextCache::TaskPiece;
    Workspace snapshot = snapshotRecordWithoutTasks(ctx);
    const std::uint64_t writing = ++cache.writing;
    const auto current = [&](const Piece &piece, std::int64_t mark) {
        // Only a piece of the last writing points into `previous`.
        return piece.length != 0 && piece.seen + 1 == writing && piece.mark == mark
               && piece.offset + piece.length <= previous.size();
    };

    // The ids in order with their marks, from one index: no row is read.
    struct Place
    {
        Piece *piece;
        std::int64_t mark;
    };
    std::vector<Place> places;
    places.reserve(cache.tasks.size() + 16);
    snapshot.allTasksOrder.reserve(cache.tasks.size() + 16);
    std::size_t stale = 0;
    auto &marks = ctx.db.query("SELECT id, change_mark FROM tasks ORDER BY all_order, id");
    marks.bind();
    while (marks.step()) {
        const std::string_view id = marks.view(0);
        auto found = cache.tasks.find(id);
        if (found == cache.tasks.end())
            found = cache.tasks.try_emplace(std::string(id)).first;
        const std::int64_t mark = marks.integer(1);
        stale += current(found->second, mark) ? 0 : 1;
        snapshot.allTasksOrder.push_back(found->first);
        places.push_back({&found->second, mark});
    }
    const std::size_t tasks = places.size();

    // The tasks' text as runs of the last text and of rows written afresh,
    // joined once into the reply: tasks that did not change and stand
    // together are copied in one run, commas and all.
    struct TextRun
    {
        const std::string *from;
        std::size_t offset;
        std::size_t length;
        bool comma;
    };
    std::vector<TextRun> runs;
    std::string fresh;
    std::size_t at = 0; // where the next task starts in the tasks' text
    std::vector<Piece *> placed;
    placed.reserve(tasks);
    const auto add = [&](Piece &piece, const std::string &from, std::size_t offset, std::size_t length,
                         std::int64_t mark) {
        const bool comma = !placed.empty();
        at += comma ? 1 : 0;
        if (comma && &from == &previous && !runs.empty() && runs.back().from == &previous
            && runs.back().offset + runs.back().length + 1 == offset)
            runs.back().length += 1 + length;
        else
            runs.push_back({&from, offset, length, comma});
        piece.offset = at;
        piece.length = length;
        piece.mark = mark;
        piece.seen = writing;
        at += length;
        placed.push_back(&piece);
    };
    const auto writeFresh = [&](Piece &piece, const TaskRow &task, std::int64_t mark) {
        const std::size_t offset = fresh.size();
        pairwell::json::writeRecord(fresh, static_cast<const WorkItem &>(task), {.escapeSlashes = false});
        add(piece, fresh, offset, fresh.size() - offset, mark);
    };
    if (stale * 8 > tasks) {
        // Many rows to read (the first snapshot, a reorder): one pass over
        // the table costs less than a lookup for each.
        // Room for long tasks: pages reserved and never written cost nothing,
        // where growing copies the text into pages faulted in afresh.
        fresh.reserve(1024 * tasks);
        snapshot.allTasksOrder.clear();
        auto &t = ctx.db.query(markedTasksInOrder().c_str());
        t.bind();
        while (t.step()) {
            const std::string_view id = t.view(0);
            auto found = cache.tasks.find(id);
            if (found == cache.tasks.end())
                found = cache.tasks.try_emplace(std::string(id)).first;
            Piece &piece = found->second;
            const std::int64_t mark = t.integer(kMarkColumn);
            if (current(piece, mark))
                add(piece, previous, piece.offset, piece.length, mark);
            else
                writeFresh(piece, sql::read<TaskRow>(t), mark);
            snapshot.allTasksOrder.push_back(found->first);
        }
    } else {
        auto &row = ctx.db.query(markedTaskById().c_str());
        for (std::size_t i = 0; i < tasks; ++i) {
            Piece &piece = *places[i].piece;
            if (current(piece, places[i].mark)) {
                add(piece, previous, piece.offset, piece.length, places[i].mark);
                continue;
            }
            row.bind(snapshot.allTasksOrder[i]);
            if (!row.step())
                throw OperationError(error_code::storage, "A task was removed while the workspace was read.", false);
            const std::int64_t mark = row.integer(kMarkColumn);
            const TaskRow task = sql::read<TaskRow>(row);
            row.run();
            writeFresh(piece, task, mark);
        }
    }
    // Rows gone from the store (emptied from Trash) take their pieces along.
    std::erase_if(cache.tasks, [&](const auto &entry) { return entry.second.seen != writing; });
    out.reserve(4096 + at + 64 * tasks + 512 * snapshot.agentRuns.size());
    std::size_t tasksAt = 0;
    pairwell::json::writeRecordWith(out, snapshot, {.escapeSlashes = false}, "tasks", [&](std::string &text) {
        text += '[';
        tasksAt = text.size();
        for (const TextRun &run : runs) {
            if (run.comma)
                text += ',';
            text.append(*run.from, run.offset, run.length);
        }
        text += ']';
    });
    for (Piece *piece : placed)
        piece->offset += tasksAt;
}

} // namespace

Value buildSnapshot(Ctx &ctx)
{
    return encode(snapshotRecord(ctx));
}

std::shared_ptr<const std::string> snapshotText(Ctx &ctx)
{
    // One moment for the key and every read after it.
    Transaction read(ctx.db, Transaction::Mode::Read);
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
    if (key.dataVersion >= 0 && cache.key == key && cache.text) {
        read.commit();
        return cache.text;
    }
    cache.key = {};
    // Held here: the pieces of the new text are copied from the last one.
    const std::shared_ptr<const std::string> previous = cache.text ? cache.text : std::make_shared<const std::string>();
    auto text = std::make_shared<std::string>();
    try {
        writeSnapshotText(ctx, cache, *previous, *text);
    } catch (...) {
        // The pieces may point into a text never finished.
        cache = {};
        throw;
    }
    read.commit();
    cache.text = std::move(text);
    cache.key = key;
    return cache.text;
}

void forgetOldChanges(Database &db)
{
    // Far more than an app falls behind between two reads; one that does
    // reads a snapshot.
    constexpr std::int64_t kKept = 100'000;
    Transaction tx(db);
    const std::int64_t revision = changeLogState(db).mark.revision;
    if (revision > kKept) {
        db.query("DELETE FROM removed_tasks WHERE revision <= ?1").bind(revision - kKept).run();
        db.query("DELETE FROM task_changes WHERE revision <= ?1").bind(revision - kKept).run();
        db.query("UPDATE change_log SET horizon = max(horizon, ?1) WHERE id = 1").bind(revision - kKept).run();
    }
    tx.commit();
}

namespace {

// What the writes after `since` changed of each of `tasks`, as the change
// log's triggers named it: the fields of all of them together, or the task
// whole where one write was an insert or none is logged (a row stamped by a
// road that names nothing must not read as a change of nothing).
std::vector<TaskChange> taskChangesAfter(Database &db, std::int64_t since, const std::vector<WorkItem> &tasks)
{
    constexpr auto kFields = pairwell::json::allValues<TaskField>();
    static_assert(kFields.size() <= 32);
    constexpr std::uint32_t kWhole = ~std::uint32_t(0);
    std::unordered_map<std::string, std::uint32_t> written;
    auto &log = db.query("SELECT id, fields FROM task_changes WHERE revision > ?1");
    log.bind(since);
    while (log.step()) {
        std::uint32_t &bits = written[std::string(log.view(0))];
        if (log.isNull(1)) {
            bits = kWhole;
            continue;
        }
        const std::string_view text = log.view(1);
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t comma = std::min(text.find(',', from), text.size());
            if (const auto field = pairwell::json::valueOf<TaskField>(text.substr(from, comma - from)))
                bits |= std::uint32_t(1) << static_cast<unsigned>(*field);
            else
                bits = kWhole; // a field this service does not know: the task whole
            from = comma + 1;
        }
    }
    std::vector<TaskChange> out;
    out.reserve(tasks.size());
    for (const WorkItem &task : tasks) {
        TaskChange change{.id = task.id, .fields = std::nullopt};
        if (const auto it = written.find(task.id); it != written.end() && it->second != kWhole) {
            change.fields.emplace();
            for (const TaskField field : kFields)
                if (it->second & (std::uint32_t(1) << static_cast<unsigned>(field)))
                    change.fields->push_back(field);
        }
        out.push_back(std::move(change));
    }
    return out;
}

} // namespace

namespace ops {

Value snapshot(Ctx &ctx, const Input &)
{
    return buildSnapshot(ctx);
}

Value changesSince(Ctx &ctx, const Input &in)
{
    const std::string log = in.text("log");
    requireLength("log", log, 64, "A change log's name");
    const std::int64_t since = in.integer("revision");
    // One moment for the mark and every row read after it.
    Transaction read(ctx.db, Transaction::Mode::Read);
    const ChangeLogState state = changeLogState(ctx.db);
    WorkspaceChanges out;
    out.changes = state.mark;
    if (log != state.mark.log || since < state.horizon || since > state.mark.revision) {
        out.stale = true;
        read.commit();
        return encode(out);
    }
    out.workspace = snapshotRecordWithoutTasks(ctx);
    out.workspace->changes.reset();
    // By the revisions' index, then sorted: left to itself SQLite walks every
    // task in the order's index to skip the sort, 4 to 15 ms at 10,000 tasks
    // where the index finds a change's few rows in a tenth of a millisecond.
    auto &t =
        sql::select<TaskRow, "INDEXED BY tasks_change_revisions WHERE change_revision > ?1 ORDER BY all_order, id">(
            ctx.db);
    t.bind(since);
    std::vector<std::int64_t> orders;
    while (t.step()) {
        TaskRow row = sql::read<TaskRow>(t);
        orders.push_back(row.allOrder);
        out.tasks.push_back(static_cast<WorkItem &&>(row));
    }
    out.taskChanges = taskChangesAfter(ctx.db, since, out.tasks);
    auto &removed = ctx.db.query("SELECT id FROM removed_tasks WHERE revision > ?1 ORDER BY revision");
    removed.bind(since);
    while (removed.step())
        out.removed.emplace_back(removed.view(0));
    if (state.orderRevision > since) {
        // The tasks that did not change kept their order among themselves,
        // so each changed one is placed by the nearest of them before it: a
        // look into the order's index a task, where the whole order was
        // 10,000 ids read, sent and decoded for a move of one.
        auto &before =
            ctx.db.query("SELECT id FROM tasks INDEXED BY tasks_change_marks WHERE (all_order, id) < (?1, ?2) "
                         "ORDER BY all_order DESC, id DESC LIMIT 1");
        std::vector<std::string> placed;
        placed.reserve(out.tasks.size());
        for (std::size_t i = 0; i < out.tasks.size(); ++i) {
            before.bind(orders[i], out.tasks[i].id);
            std::string after; // none before it: first of all
            if (before.step()) {
                const std::string_view id = before.view(0);
                // The changed tasks come in the order: one just before this
                // one is the last of them, and this one follows it.
                after = i > 0 && id == out.tasks[i - 1].id ? placed.back() : std::string(id);
                before.run();
            }
            placed.push_back(std::move(after));
        }
        out.placedAfter = std::move(placed);
    }
    read.commit();
    return encode(out);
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
