// Moving tasks: into another column or project, beside another task, and
// reordering a column by the list the user sees.
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace quillmere::workspace::ops {

namespace {

void renumberColumn(Database &db, std::string_view boardId, WorkStatus status)
{
    std::vector<std::string> ids;
    auto &q = db.query("SELECT id FROM tasks WHERE board_id = ?1 AND status = ?2 ORDER BY position, id");
    q.bind(boardId, status);
    while (q.step())
        ids.push_back(q.text(0));
    auto &u = db.query("UPDATE tasks SET position = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < ids.size(); ++i)
        u.bind(ids[i], std::int64_t(i) * kGap).run();
}

void renumberAll(Database &db)
{
    std::vector<std::string> ids;
    auto &q = db.query("SELECT id FROM tasks ORDER BY all_order, id");
    q.bind();
    while (q.step())
        ids.push_back(q.text(0));
    auto &u = db.query("UPDATE tasks SET all_order = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < ids.size(); ++i)
        u.bind(ids[i], std::int64_t(i) * kGap).run();
}

std::optional<std::int64_t> neighbourPosition(Database &db, const TaskRow &anchor, bool before, std::string_view moving)
{
    auto &q = before ? db.query("SELECT MAX(position) FROM tasks WHERE board_id = ?1 AND status = ?2 AND "
                                "position < ?3 AND id <> ?4")
                     : db.query("SELECT MIN(position) FROM tasks WHERE board_id = ?1 AND status = ?2 AND "
                                "position > ?3 AND id <> ?4");
    q.bind(anchor.boardId, anchor.status, anchor.position, moving);
    q.step();
    auto v = q.optInteger(0);
    q.run();
    return v;
}

std::optional<std::int64_t> neighbourAllOrder(Database &db, std::int64_t anchor, bool before, std::string_view moving)
{
    auto &q = before ? db.query("SELECT MAX(all_order) FROM tasks WHERE all_order < ?1 AND id <> ?2")
                     : db.query("SELECT MIN(all_order) FROM tasks WHERE all_order > ?1 AND id <> ?2");
    q.bind(anchor, moving);
    q.step();
    auto v = q.optInteger(0);
    q.run();
    return v;
}

// The value between the anchor and its neighbour, or none when they touch.
std::optional<std::int64_t> between(std::int64_t anchor, std::optional<std::int64_t> neighbour, bool before)
{
    if (!neighbour)
        return before ? anchor - kGap : anchor + kGap;
    const std::int64_t lo = before ? *neighbour : anchor;
    const std::int64_t hi = before ? anchor : *neighbour;
    if (hi - lo < 2)
        return std::nullopt;
    return lo + (hi - lo) / 2;
}

void placeBeside(Ctx &ctx, TaskRow &task, const std::string &anchorId, bool before)
{
    if (anchorId == task.id)
        invalid("A task can’t be placed next to itself.");
    auto anchor = loadTask(ctx.db, anchorId);
    if (!anchor || anchor->deleted || anchor->boardId != task.boardId || anchor->status != task.status)
        invalid("The task to place this one next to isn’t in the target column.");
    auto position = between(anchor->position, neighbourPosition(ctx.db, *anchor, before, task.id), before);
    if (!position) {
        renumberColumn(ctx.db, anchor->boardId, anchor->status);
        anchor = loadTask(ctx.db, anchorId);
        position = between(anchor->position, neighbourPosition(ctx.db, *anchor, before, task.id), before);
    }
    task.position = *position;
    auto order = between(anchor->allOrder, neighbourAllOrder(ctx.db, anchor->allOrder, before, task.id), before);
    if (!order) {
        renumberAll(ctx.db);
        anchor = loadTask(ctx.db, anchorId);
        order = between(anchor->allOrder, neighbourAllOrder(ctx.db, anchor->allOrder, before, task.id), before);
    }
    task.allOrder = *order;
}

Value moveTaskInto(Ctx &ctx, const Input &in, bool ownCheckout)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    const WorkStatus status = in.choice<WorkStatus>("status");
    const std::string boardId = in.optText("boardId").value_or(task.boardId);
    requireBoardExists(ctx.db, boardId);
    const auto beforeId = in.optText("beforeId");
    const auto afterId = in.optText("afterId");
    if (beforeId && afterId)
        invalid("Send “beforeId” or “afterId”, not both.");

    std::vector<std::string> fields;
    const bool columnChanged = status != task.status || boardId != task.boardId;
    if (status != task.status)
        fields.emplace_back("status");
    if (boardId != task.boardId)
        fields.emplace_back("projectID");
    if (task.archivedAt) {
        task.archivedAt.reset();
        fields.emplace_back("archived");
    }
    setStatus(ctx, task, status);
    task.boardId = boardId;
    const std::int64_t oldPosition = task.position;
    if (beforeId || afterId)
        placeBeside(ctx, task, beforeId ? *beforeId : *afterId, beforeId.has_value());
    else if (columnChanged) {
        task.position = endPosition(ctx.db, boardId, status);
        task.allOrder = endAllOrder(ctx.db);
    }
    if (task.position != oldPosition)
        fields.emplace_back("position");
    if (status == WorkStatus::sent)
        startRun(ctx, in, task, ownCheckout);
    else if (status == WorkStatus::done && columnChanged)
        closeRunsOf(ctx, task.id);
    if (!fields.empty()) {
        commitChange(ctx, task, fields, fieldsSummary(fields));
        bumpWorkspaceRevision(ctx);
    }
    return Value::object();
}

} // namespace

Value moveTask(Ctx &ctx, const Input &in)
{
    return moveTaskInto(ctx, in, false);
}

Value reorderTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    const WorkStatus status = in.choice<WorkStatus>("status");
    const std::string boardId = in.text("boardId");
    const std::string anchorId = in.text("anchorId");
    const bool before = in.boolean("before");
    requireBoardExists(ctx.db, boardId);
    const auto anchor = loadTask(ctx.db, anchorId);
    if (!anchor || anchor->deleted || anchor->archivedAt || anchor->boardId != boardId || anchor->status != status)
        invalid("The task to place this one next to isn’t in that project and column.");
    if (status != task.status || boardId != task.boardId || task.archivedAt) {
        // Into another column: a move, with everything a move does there.
        const Value move{{"id", task.id},
                         {"expectedRevision", task.revision},
                         {"status", std::string(pairwell::json::textOf(status))},
                         {"boardId", boardId},
                         {before ? "beforeId" : "afterId", anchorId}};
        return moveTaskInto(ctx, Input(move), false);
    }
    // Within its column only the order changes, as a drag does.
    placeBeside(ctx, task, anchorId, before);
    saveTask(ctx.db, task);
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value startIsolatedTask(Ctx &ctx, const Input &in)
{
    if (in.choice<WorkStatus>("status") != WorkStatus::sent)
        invalid("A task gets its own checkout only when it is sent to an agent: “status” must be “Sent to agent”.");
    return moveTaskInto(ctx, in, true);
}

namespace {

// Brings listed tasks into the column's status; returns them loaded.
std::vector<TaskRow> joinColumn(Ctx &ctx, const Input &in, const std::vector<std::string> &ids, WorkStatus status,
                                const std::optional<std::string> &boardId)
{
    std::vector<TaskRow> tasks;
    for (const auto &id : ids) {
        TaskRow task = requireLiveTask(ctx.db, id);
        if (task.archivedAt)
            invalid("The task “" + task.title + "” is archived; reopen it before ordering it.");
        if (boardId && task.boardId != *boardId)
            invalid("The task “" + task.title + "” belongs to another project.");
        if (task.status != status) {
            setStatus(ctx, task, status);
            if (status == WorkStatus::sent)
                startRun(ctx, in, task);
            else if (status == WorkStatus::done)
                closeRunsOf(ctx, task.id);
            commitChange(ctx, task, {"status"}, fieldsSummary({"status"}));
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::vector<std::string> columnIds(Database &db, WorkStatus status, const std::optional<std::string> &boardId)
{
    std::vector<std::string> ids;
    if (boardId) {
        auto &q = db.query("SELECT id FROM tasks WHERE board_id = ?1 AND status = ?2 AND deleted = 0 AND "
                           "archived_at IS NULL ORDER BY position, id");
        q.bind(*boardId, status);
        while (q.step())
            ids.push_back(q.text(0));
    } else {
        auto &q = db.query("SELECT id FROM tasks WHERE status = ?1 AND deleted = 0 AND archived_at IS NULL "
                           "ORDER BY all_order, id");
        q.bind(status);
        while (q.step())
            ids.push_back(q.text(0));
    }
    return ids;
}

// The listed tasks first, in their order, then the rest of the column as it was.
std::vector<std::string> newColumnOrder(const std::vector<std::string> &listed, const std::vector<std::string> &column)
{
    std::vector<std::string> order = listed;
    const std::set<std::string> listedSet(listed.begin(), listed.end());
    for (const auto &id : column)
        if (!listedSet.count(id))
            order.push_back(id);
    return order;
}

void writePositions(Database &db, const std::vector<std::string> &order)
{
    auto &u = db.query("UPDATE tasks SET position = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < order.size(); ++i)
        u.bind(order[i], std::int64_t(i) * kGap).run();
}

} // namespace

Value reorderTasks(Ctx &ctx, const Input &in)
{
    const WorkStatus status = in.choice<WorkStatus>("status");
    const std::string boardId = in.text("boardId");
    requireBoardExists(ctx.db, boardId);
    expectWorkspaceRevision(ctx, in.integer("expectedRevision"));
    const auto ids = uniqueIds(in);
    const auto column = columnIds(ctx.db, status, boardId);
    joinColumn(ctx, in, ids, status, boardId);
    writePositions(ctx.db, newColumnOrder(ids, column));
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value reorderAllTasks(Ctx &ctx, const Input &in)
{
    const WorkStatus status = in.choice<WorkStatus>("status");
    expectWorkspaceRevision(ctx, in.integer("expectedRevision"));
    const auto ids = uniqueIds(in);
    const auto column = columnIds(ctx.db, status, std::nullopt);
    const auto tasks = joinColumn(ctx, in, ids, status, std::nullopt);
    const auto order = newColumnOrder(ids, column);

    // The column's tasks share out the slots they already hold in the order
    // that spans all projects, so tasks of other columns keep their places.
    std::vector<std::int64_t> heldSlots;
    std::unordered_map<std::string, std::string> boardOf;
    for (const auto &id : order) {
        const TaskRow t = requireTask(ctx.db, id);
        heldSlots.push_back(t.allOrder);
        boardOf[id] = t.boardId;
    }
    std::sort(heldSlots.begin(), heldSlots.end());
    auto &u = ctx.db.query("UPDATE tasks SET all_order = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < order.size(); ++i)
        u.bind(order[i], heldSlots[i]).run();
    // Each project's column follows the same relative order.
    std::map<std::string, std::vector<std::string>> perBoard;
    for (const auto &id : order)
        perBoard[boardOf[id]].push_back(id);
    for (const auto &[board, boardOrder] : perBoard)
        writePositions(ctx.db, newColumnOrder(boardOrder, columnIds(ctx.db, status, board)));
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

} // namespace quillmere::workspace::ops
