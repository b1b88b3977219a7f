#include "pairwell/json/Uuid.h"
#include "workspace-service/Agents.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace quillmere::workspace::ops {

namespace {

constexpr std::size_t kMaxNotes = 100'000;
constexpr std::size_t kMaxDefinition = 20'000;
constexpr std::size_t kMaxPlan = 1'000'000;

void requireBoardExists(Database &db, std::string_view boardId)
{
    auto &q = db.query("SELECT 1 FROM boards WHERE id = ?1");
    q.bind(boardId);
    const bool found = q.step();
    q.run();
    if (!found)
        notFound("This project no longer exists.");
}

std::string nextTaskKey(Database &db, std::string_view boardId)
{
    auto &q = db.query("SELECT key_prefix FROM boards WHERE id = ?1");
    q.bind(boardId);
    const std::string prefix = q.step() ? q.text(0) : "TSK";
    q.run();
    // Keys never repeat: a key already taken (say, by a task a backup brought
    // back) is skipped rather than failing the new task.
    auto &taken = db.query("SELECT 1 FROM tasks WHERE task_key = ?1");
    for (std::int64_t number = settingInteger(db, "taskCounter", 0) + 1;; ++number) {
        std::string digits = std::to_string(number);
        if (digits.size() < 3)
            digits.insert(0, 3 - digits.size(), '0');
        std::string key = prefix + "-" + digits;
        taken.bind(key);
        const bool used = taken.step();
        taken.run();
        if (!used) {
            setSettingInteger(db, "taskCounter", number);
            return key;
        }
    }
}

// A task the user can act on: not in Trash.
TaskRow requireLiveTask(Database &db, std::string_view id)
{
    TaskRow task = requireTask(db, id);
    if (task.deleted)
        notFound("This task is in Trash.");
    return task;
}

void setStatus(Ctx &ctx, TaskRow &task, WorkStatus status)
{
    if (status == task.status)
        return;
    if (status == WorkStatus::done)
        task.recordedCompletionAt = ctx.now;
    else
        task.recordedCompletionAt.reset();
    task.status = status;
}

// Saves a changed task: one revision, one history entry, one activity line.
void commitChange(Ctx &ctx, TaskRow &task, const std::vector<std::string> &fields, std::string_view summary)
{
    task.revision += 1;
    task.updatedAt = ctx.now;
    recordHistory(ctx, task, fields);
    if (!summary.empty())
        recordActivity(ctx, task, "change", summary, "");
    saveTask(ctx.db, task);
    ctx.events.changed = true;
}

std::string fieldsSummary(const std::vector<std::string> &fields)
{
    static const std::unordered_map<std::string, std::string> labels{
        {"title", "title"},       {"notes", "notes"},          {"definitionOfDone", "definition of done"},
        {"planMarkdown", "plan"}, {"issueType", "issue type"}, {"projectID", "project"},
        {"status", "status"},     {"priority", "priority"},    {"dueDate", "due date"},
        {"archived", "archive"},  {"trashed", "trash"}};
    std::string out;
    for (const auto &f : fields) {
        const auto it = labels.find(f);
        if (it == labels.end())
            continue;
        out += out.empty() ? "Changed " : ", ";
        out += it->second;
    }
    return out;
}

Value insertNewTask(Ctx &ctx, const Input &in, const std::string &boardId)
{
    requireBoardExists(ctx.db, boardId);
    // No history or activity yet; its places are taken below.
    TaskRow task{WorkItem{.id = pairwell::newUuidText(),
                          .taskKey = std::nullopt,
                          .boardId = boardId,
                          .title = checkedTitle(in),
                          .notes = in.text("notes"),
                          .planMarkdown = in.optText("planMarkdown"),
                          .issueType = optionalIssueType(in, "issueType"),
                          .status = in.choice<WorkStatus>("status"),
                          .priority = in.choice<Priority>("priority"),
                          .definitionOfDone = in.optText("definitionOfDone").value_or(""),
                          .dueDate = optionalDueDate(in, "dueDate"),
                          .commentCount = 0,
                          .imageCount = 0,
                          .position = 0,
                          .deleted = false,
                          .deletedAt = std::nullopt,
                          .archivedAt = std::nullopt,
                          .revision = 1,
                          .createdAt = ctx.now,
                          .updatedAt = ctx.now,
                          .recordedCompletionAt = std::nullopt}};
    requireLength("notes", task.notes, kMaxNotes, "Notes");
    requireLength("definitionOfDone", task.definitionOfDone, kMaxDefinition, "A definition of done");
    if (task.planMarkdown)
        requireLength("planMarkdown", *task.planMarkdown, kMaxPlan, "A plan");
    if (task.status == WorkStatus::done)
        task.recordedCompletionAt = ctx.now;
    task.taskKey = nextTaskKey(ctx.db, boardId);
    task.position = topPosition(ctx.db, boardId, task.status);
    task.allOrder = frontAllOrder(ctx.db);
    insertTask(ctx.db, task);
    if (task.status == WorkStatus::sent)
        startRun(ctx, in, task);
    recordHistory(ctx, task, {});
    recordActivity(ctx, task, "change", "Task created", "");
    bumpWorkspaceRevision(ctx);
    return Value{{"task", taskJson(requireTask(ctx.db, task.id))}};
}

} // namespace

Value createTask(Ctx &ctx, const Input &in)
{
    return insertNewTask(ctx, in, in.text("boardId"));
}

Value captureTask(Ctx &ctx, const Input &in)
{
    const std::string boardId = insertBoard(ctx, in.text("newProjectName"));
    return insertNewTask(ctx, in, boardId);
}

Value getTask(Ctx &ctx, const Input &in)
{
    return Value{{"task", taskJson(requireTask(ctx.db, in.text("id")))}};
}

Value updateTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    std::vector<std::string> fields;
    const auto change = [&](const char *field, auto &slot, auto value) {
        if (slot != value) {
            slot = std::move(value);
            fields.emplace_back(field);
        }
    };
    if (in.has("title"))
        change("title", task.title, checkedTitle(in));
    if (in.has("notes")) {
        const std::string notes = in.text("notes");
        requireLength("notes", notes, kMaxNotes, "Notes");
        change("notes", task.notes, notes);
    }
    if (in.has("definitionOfDone")) {
        const std::string dod = in.text("definitionOfDone");
        requireLength("definitionOfDone", dod, kMaxDefinition, "A definition of done");
        change("definitionOfDone", task.definitionOfDone, dod);
    }
    if (in.has("issueType"))
        change("issueType", task.issueType, optionalIssueType(in, "issueType"));
    if (in.has("priority"))
        change("priority", task.priority, in.choice<Priority>("priority"));
    if (in.has("dueDate"))
        change("dueDate", task.dueDate, optionalDueDate(in, "dueDate"));
    if (!fields.empty())
        commitChange(ctx, task, fields, fieldsSummary(fields));
    return Value{{"task", taskJson(task)}};
}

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

} // namespace

namespace {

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

Value startIsolatedTask(Ctx &ctx, const Input &in)
{
    if (in.choice<WorkStatus>("status") != WorkStatus::sent)
        invalid("A task gets its own checkout only when it is sent to an agent: “status” must be “Sent to agent”.");
    return moveTaskInto(ctx, in, true);
}

namespace {

std::vector<std::string> uniqueIds(const Input &in)
{
    std::vector<std::string> ids = in.textList("taskIds");
    std::set<std::string> seen;
    for (const auto &id : ids)
        if (!seen.insert(id).second)
            invalid("“taskIds” lists the task “" + id + "” twice.");
    return ids;
}

void expectWorkspaceRevision(Ctx &ctx, std::int64_t expected)
{
    if (workspaceRevision(ctx.db) != expected)
        conflict("The board changed since you moved this task. Review the latest order and try again.");
}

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
    std::vector<std::int64_t> slots;
    std::unordered_map<std::string, std::string> boardOf;
    for (const auto &id : order) {
        const TaskRow t = requireTask(ctx.db, id);
        slots.push_back(t.allOrder);
        boardOf[id] = t.boardId;
    }
    std::sort(slots.begin(), slots.end());
    auto &u = ctx.db.query("UPDATE tasks SET all_order = ?2 WHERE id = ?1");
    for (std::size_t i = 0; i < order.size(); ++i)
        u.bind(order[i], slots[i]).run();
    // Each project's column follows the same relative order.
    std::map<std::string, std::vector<std::string>> perBoard;
    for (const auto &id : order)
        perBoard[boardOf[id]].push_back(id);
    for (const auto &[board, boardOrder] : perBoard)
        writePositions(ctx.db, newColumnOrder(boardOrder, columnIds(ctx.db, status, board)));
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value trashTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    task.deleted = true;
    task.deletedAt = ctx.now;
    commitChange(ctx, task, {"trashed"}, "Moved to Trash");
    bumpWorkspaceRevision(ctx);
    return Value{{"task", taskJson(task)}};
}

Value restoreTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    if (!task.deleted)
        return Value::object();
    task.deleted = false;
    task.deletedAt.reset();
    commitChange(ctx, task, {"trashed"}, "Restored from Trash");
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value forceCompleteTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    if (task.status == WorkStatus::done)
        return Value::object();
    setStatus(ctx, task, WorkStatus::done);
    closeRunsOf(ctx, task.id);
    task.position = endPosition(ctx.db, task.boardId, WorkStatus::done);
    commitChange(ctx, task, {"status", "position"}, "Marked as done");
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value setTaskPlan(Ctx &ctx, const Input &in)
{
    TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    const std::string expected = in.text("expectedMarkdown");
    const std::string markdown = in.text("markdown");
    requireLength("markdown", markdown, kMaxPlan, "A plan");
    if (task.planMarkdown.value_or("") != expected)
        conflict("The plan changed since you opened it. Review the latest plan and try again.", taskJson(task));
    if (task.planMarkdown.value_or("") != markdown || !task.planMarkdown) {
        task.planMarkdown = markdown;
        commitChange(ctx, task, {"planMarkdown"}, "Changed plan");
    }
    return Value::object();
}

Value manageArchivedTasks(Ctx &ctx, const Input &in)
{
    expectWorkspaceRevision(ctx, in.integer("expectedRevision"));
    const auto ids = uniqueIds(in);
    const bool permanently = in.boolean("permanently");
    for (const auto &id : ids) {
        TaskRow task = requireLiveTask(ctx.db, id);
        if (!task.archivedAt)
            invalid("The task “" + task.title + "” isn’t archived.");
        if (permanently) {
            forgetRunsOf(ctx, {id});
            ctx.db.query("DELETE FROM tasks WHERE id = ?1").bind(id).run();
            ctx.events.changed = true;
        } else {
            task.deleted = true;
            task.deletedAt = ctx.now;
            commitChange(ctx, task, {"trashed"}, "Moved to Trash");
        }
    }
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value organizeTask(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("id"));
    const std::string destination = in.text("destination");
    std::vector<std::string> fields;
    if (destination == "archive") {
        if (task.deleted) {
            task.deleted = false;
            task.deletedAt.reset();
            fields.emplace_back("trashed");
        }
        if (!task.archivedAt) {
            task.archivedAt = ctx.now;
            fields.emplace_back("archived");
        }
    } else if (destination == "trash") {
        if (!task.deleted) {
            task.deleted = true;
            task.deletedAt = ctx.now;
            fields.emplace_back("trashed");
        }
    } else if (destination == "active") {
        if (task.deleted) {
            task.deleted = false;
            task.deletedAt.reset();
            fields.emplace_back("trashed");
        }
        if (task.archivedAt) {
            task.archivedAt.reset();
            fields.emplace_back("archived");
        }
    } else {
        invalid("“destination” must be one of “archive”, “trash”, “active”.");
    }
    if (!fields.empty()) {
        commitChange(ctx, task, fields, fieldsSummary(fields));
        bumpWorkspaceRevision(ctx);
    }
    return Value::object();
}

} // namespace quillmere::workspace::ops
