#include "workspace-service/Tasks.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "workspace-service/TaskHistory.h"

#include <array>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace quillmere::workspace {

std::optional<TaskRow> loadTask(Database &db, std::string_view id)
{
    return sql::loadById<TaskRow>(db, id);
}

TaskRow requireTask(Database &db, std::string_view id)
{
    auto task = loadTask(db, id);
    if (!task)
        notFound("This task no longer exists.");
    return std::move(*task);
}

void insertTask(Database &db, const TaskRow &task)
{
    sql::insert(db, task);
}

void saveTask(Database &db, const TaskRow &task)
{
    sql::update(db, task);
}

Value taskJson(const TaskRow &task)
{
    return encode(static_cast<const WorkItem &>(task));
}

void expectRevision(const TaskRow &task, std::int64_t expected)
{
    if (task.revision != expected)
        conflict("This task changed since you opened it. Review the latest version and try again.", taskJson(task));
}

void requireBoardExists(Database &db, std::string_view boardId)
{
    auto &q = db.query("SELECT 1 FROM boards WHERE id = ?1");
    q.bind(boardId);
    const bool found = q.step();
    q.run();
    if (!found)
        notFound("This project no longer exists.");
}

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

namespace {

bool isDigits(std::string_view s)
{
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<pairwell::IssueType> optionalIssueType(const Input &in, std::string_view key)
{
    if (!in.has(key) || in.isNull(key))
        return std::nullopt;
    return in.choice<pairwell::IssueType>(key);
}

std::optional<std::string> optionalDueDate(const Input &in, std::string_view key)
{
    auto due = in.optText(key);
    if (!due || due->empty())
        return std::nullopt;
    // A calendar day, year-month-day: it sorts as text and never shifts with time zones.
    const std::string_view d = *due;
    const bool shape = d.size() == 10 && d[4] == '-' && d[7] == '-' && isDigits(d.substr(0, 4))
                       && isDigits(d.substr(5, 2)) && isDigits(d.substr(8, 2));
    const int month = shape ? std::stoi(std::string(d.substr(5, 2))) : 0;
    const int day = shape ? std::stoi(std::string(d.substr(8, 2))) : 0;
    if (!shape || month < 1 || month > 12 || day < 1 || day > 31)
        invalid("“" + std::string(key) + "” must be a day written as YYYY-MM-DD.");
    return due;
}

std::string checkedTitle(const Input &in)
{
    std::string title = trimmed(in.text("title"));
    if (title.empty())
        invalid("Give the task a title.");
    requireLength("title", title, 500, "A task title");
    return title;
}

namespace {

std::string boardName(Database &db, std::string_view boardId)
{
    auto &q = db.query("SELECT name FROM boards WHERE id = ?1");
    q.bind(boardId);
    std::string name = q.step() ? q.text(0) : std::string();
    q.run();
    return name;
}

Value revisionState(Database &db, const TaskRow &t)
{
    Value s = Value::object();
    s["title"] = t.title;
    s["notes"] = t.notes;
    s["definitionOfDone"] = t.definitionOfDone;
    s["planMarkdown"] = t.planMarkdown.value_or("");
    s["issueType"] = json::textOf(t.issueType.value_or(pairwell::IssueType::issue));
    s["projectID"] = t.boardId;
    s["projectName"] = boardName(db, t.boardId);
    if (t.taskKey)
        s["taskKey"] = *t.taskKey;
    s["status"] = json::textOf(t.status);
    s["priority"] = json::textOf(t.priority);
    if (t.dueDate)
        s["dueDate"] = *t.dueDate;
    s["position"] = t.position;
    s["archived"] = t.archivedAt.has_value();
    s["trashed"] = t.deleted;
    return s;
}

} // namespace

void recordHistory(Ctx &ctx, TaskRow &task, const std::vector<std::string> &changedFields)
{
    task.historyVersion += 1;
    sql::insert(ctx.db,
                HistoryRow{.id = pairwell::newUuidText(),
                           .taskId = task.id,
                           .version = task.historyVersion,
                           .savedAt = ctx.now,
                           .action = ctx.operation,
                           .origin = ctx.origin,
                           .changedFields = pairwell::json::write(Value(changedFields), {.escapeSlashes = false}),
                           .state = pairwell::json::write(revisionState(ctx.db, task), {.escapeSlashes = false})});
    ctx.db.query("UPDATE tasks SET history_version = ?2 WHERE id = ?1").bind(task.id, task.historyVersion).run();
}

std::string recordActivity(Ctx &ctx, TaskRow &task, std::string_view kind, std::string_view summary,
                           std::string_view detail, const std::optional<std::string> &commentId, const Value &images)
{
    task.activitySequence += 1;
    std::string id = pairwell::newUuidText();
    sql::insert(ctx.db, ActivityRow{.id = id,
                                    .taskId = task.id,
                                    .sequence = task.activitySequence,
                                    .createdAt = ctx.now,
                                    .actor = ctx.origin,
                                    .kind = std::string(kind),
                                    .summary = std::string(summary),
                                    .detail = std::string(detail),
                                    .commentId = commentId,
                                    .images = pairwell::json::write(images, {.escapeSlashes = false})});
    ctx.db.query("UPDATE tasks SET activity_sequence = ?2 WHERE id = ?1").bind(task.id, task.activitySequence).run();
    return id;
}

std::int64_t topPosition(Database &db, std::string_view boardId, WorkStatus status)
{
    auto &q = db.query("SELECT MIN(position) FROM tasks WHERE board_id = ?1 AND status = ?2");
    q.bind(boardId, status);
    q.step();
    const auto min = q.optInteger(0);
    q.run();
    return min ? *min - kGap : 0;
}

std::int64_t endPosition(Database &db, std::string_view boardId, WorkStatus status)
{
    auto &q = db.query("SELECT MAX(position) FROM tasks WHERE board_id = ?1 AND status = ?2");
    q.bind(boardId, status);
    q.step();
    const auto max = q.optInteger(0);
    q.run();
    return max ? *max + kGap : 0;
}

std::int64_t frontAllOrder(Database &db)
{
    auto &q = db.query("SELECT MIN(all_order) FROM tasks");
    q.bind();
    q.step();
    const auto min = q.optInteger(0);
    q.run();
    return min ? *min - kGap : 0;
}

std::int64_t endAllOrder(Database &db)
{
    auto &q = db.query("SELECT MAX(all_order) FROM tasks");
    q.bind();
    q.step();
    const auto max = q.optInteger(0);
    q.run();
    return max ? *max + kGap : 0;
}

} // namespace quillmere::workspace
