// A task's life: made, changed, completed, archived, trashed and restored.
#include "pairwell/json/Uuid.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"

namespace quillmere::workspace::ops {

namespace {

constexpr std::size_t kMaxNotes = 100'000;
constexpr std::size_t kMaxDefinition = 20'000;
constexpr std::size_t kMaxPlan = 1'000'000;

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
    ctx.events.changed = true;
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
