#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/TaskHistory.h"
#include "workspace-service/Tasks.h"

#include <algorithm>

namespace quillmere::workspace::ops {

namespace {

std::int64_t pageLimit(const Input &in)
{
    const std::int64_t limit = in.optInteger("limit").value_or(20);
    if (limit < 1 || limit > 200)
        invalid("“limit” must be between 1 and 200.");
    return limit;
}

// Puts the saved state back as a new revision; a saved state that no longer
// reads is a DecodeError.
void restoreFrom(Ctx &ctx, TaskRow &task, const Value &state)
{
    const pairwell::json::Object s(state, pairwell::json::Path());
    std::vector<std::string> fields;
    const auto apply = [&](const char *field, auto &slot, auto value) {
        if (slot != value) {
            slot = std::move(value);
            fields.emplace_back(field);
        }
    };
    apply("title", task.title, s.required<std::string>("title"));
    apply("notes", task.notes, s.required<std::string>("notes"));
    apply("definitionOfDone", task.definitionOfDone, s.required<std::string>("definitionOfDone"));
    const std::string plan = s.required<std::string>("planMarkdown");
    if (task.planMarkdown.value_or("") != plan)
        apply("planMarkdown", task.planMarkdown, std::optional<std::string>(plan));
    apply("issueType", task.issueType,
          std::optional<pairwell::IssueType>(s.required<pairwell::IssueType>("issueType")));
    apply("priority", task.priority, s.required<Priority>("priority"));
    apply("dueDate", task.dueDate, s.optional<std::string>("dueDate"));
    // A restored task is never sent to an agent again by the restore itself.
    WorkStatus status = s.required<WorkStatus>("status");
    if (status == WorkStatus::sent)
        status = WorkStatus::todo;
    if (status != task.status) {
        task.recordedCompletionAt = status == WorkStatus::done ? std::optional<std::string>(ctx.now) : std::nullopt;
        apply("status", task.status, status);
        task.position = endPosition(ctx.db, task.boardId, status);
    }
    const std::string project = s.required<std::string>("projectID");
    auto &b = ctx.db.query("SELECT 1 FROM boards WHERE id = ?1");
    b.bind(project);
    const bool boardExists = b.step();
    b.run();
    if (boardExists && project != task.boardId) {
        apply("projectID", task.boardId, project);
        task.position = endPosition(ctx.db, task.boardId, task.status);
    }
    task.revision += 1;
    task.updatedAt = ctx.now;
    recordHistory(ctx, task, fields);
    recordActivity(ctx, task, "restore", "Restored a previous revision", "");
    saveTask(ctx.db, task);
    bumpWorkspaceRevision(ctx);
    // An agent would go on working from the task the user just undid.
    stopAgentWork(ctx, task.id);
}

Value entryJson(const HistoryRow &row)
{
    return Value{{"id", row.id},
                 {"version", row.version},
                 {"savedAt", row.savedAt},
                 {"action", row.action},
                 {"origin", row.origin},
                 {"changedFields", pairwell::json::parse(row.changedFields)},
                 {"state", pairwell::json::parse(row.state)}};
}

Value entryJson(const ActivityRow &row)
{
    return Value{{"id", row.id},
                 {"sequence", row.sequence},
                 {"createdAt", row.createdAt},
                 {"actor", row.actor},
                 {"kind", row.kind},
                 {"summary", row.summary},
                 {"detail", row.detail},
                 {"images", pairwell::json::parse(row.images)}};
}

// A page of a task's entries, newest first, from rows read one past the
// limit: the one past says that an older page exists, which starts before
// the page's last entry.
template <class Row>
Value pageOf(const TaskRow &task, std::vector<Row> rows, std::int64_t limit, std::int64_t Row::*order)
{
    std::optional<std::int64_t> nextBefore;
    if (std::int64_t(rows.size()) > limit) {
        rows.resize(std::size_t(limit));
        nextBefore = rows.back().*order;
    }
    Value entries = Value::array();
    for (const Row &row : rows)
        entries.push_back(entryJson(row));
    Value page{{"taskID", task.id}, {"revision", task.revision}, {"entries", std::move(entries)}};
    if (nextBefore)
        page["nextBefore"] = *nextBefore;
    return page;
}

} // namespace

Value getTaskHistory(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("id"));
    const std::int64_t limit = pageLimit(in);
    const std::int64_t before = in.optInteger("beforeVersion").value_or(INT64_MAX);
    return pageOf(task,
                  sql::loadAll<HistoryRow, "WHERE task_id = ?1 AND version < ?2 ORDER BY version DESC LIMIT ?3">(
                      ctx.db, task.id, before, limit + 1),
                  limit, &HistoryRow::version);
}

Value restoreTaskRevision(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("id"));
    if (task.deleted)
        notFound("This task is in Trash.");
    expectRevision(task, in.integer("expectedRevision"));
    const auto saved = sql::loadById<HistoryRow>(ctx.db, in.text("historyID"));
    if (!saved || saved->taskId != task.id)
        notFound("This revision is no longer in the task’s history.");
    try {
        restoreFrom(ctx, task, pairwell::json::parse(saved->state));
    } catch (const pairwell::json::DecodeError &e) {
        qCWarning(lcServiceStore, "a saved revision of %s is damaged at %s: %s", task.id.c_str(), e.path().c_str(),
                  e.detail().c_str());
        const std::string where = e.path() == "(root)" ? std::string() : " (“" + e.path() + "”)";
        throw OperationError(error_code::storage,
                             "This revision can’t be restored because its saved copy is damaged" + where + ".");
    }
    return Value::object();
}

Value listTaskActivity(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const std::int64_t limit = pageLimit(in);
    const std::int64_t before = in.optInteger("beforeSequence").value_or(INT64_MAX);
    const auto commentId = in.optText("commentId");
    Value page = pageOf(task,
                        sql::loadAll<ActivityRow, "WHERE task_id = ?1 AND sequence < ?2 AND (?3 IS NULL OR "
                                                  "comment_id = ?3) ORDER BY sequence DESC LIMIT ?4">(
                            ctx.db, task.id, before, commentId, limit + 1),
                        limit, &ActivityRow::sequence);
    if (commentId)
        page["commentID"] = *commentId;
    return page;
}

} // namespace quillmere::workspace::ops
