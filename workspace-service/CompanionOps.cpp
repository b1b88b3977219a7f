// The phone companion's operations: the phone's view of the whole workspace,
// the changes it asks for that the computer's own screens do not make, and the
// reply fields every change carries for it.
#include "service/records/Handoff.h"
#include "service/records/OperationNames.h"
#include "workspace-service/Agents.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunStore.h"

#include <algorithm>
#include <array>

namespace quillmere::workspace::ops {

namespace {

constexpr std::int64_t kPhonePageSize = 20;

// Only the keys of the phone's comment record: the rest (images, steering)
// stays on the computer.
Value phoneCommentOf(const Value &comment)
{
    static constexpr std::array kKeys{"id",        "text",       "createdAt",    "delivery",     "pickedUpAt",
                                      "source",    "actedOnAt",  "activityID",   "activityState"};
    Value out = Value::object();
    for (const char *key : kKeys)
        if (const auto it = comment.find(key); it != comment.end() && !it->is_null())
            out[key] = *it;
    return out;
}

// The field as the phone writes it: wire texts for the enumerations, the
// project's id, the due date (none when unset) or the text itself.
std::optional<std::string> phoneFieldText(const TaskRow &task, std::string_view field)
{
    using pairwell::json::textOf;
    if (field == "project")
        return task.boardId;
    if (field == "status")
        return std::string(textOf(task.status));
    if (field == "priority")
        return std::string(textOf(task.priority));
    if (field == "issueType")
        return std::string(textOf(task.issueType.value_or(pairwell::IssueType::issue)));
    if (field == "dueDate")
        return task.dueDate;
    if (field == "title")
        return task.title;
    if (field == "notes")
        return task.notes;
    return task.definitionOfDone;
}

constexpr std::array<std::string_view, 8> kPhoneFields{"project", "status",    "priority", "issueType",
                                                       "dueDate", "title", "notes",    "definitionOfDone"};

void deleteTasksForGood(Ctx &ctx, const std::vector<std::string> &ids)
{
    if (ids.empty())
        return;
    forgetRunsOf(ctx, ids);
    for (const auto &id : ids)
        ctx.db.query("DELETE FROM tasks WHERE id = ?1").bind(id).run();
    ctx.events.changed = true;
}

enum class RevisionOf { task, workspace };

struct MutationReply
{
    std::string_view operation;
    RevisionOf revision;
    // Where the task's id is read: an input key, or the reply's "task".
    std::string_view taskKey;
};

// The changes the phone and paired devices ask for. Board, Trash, archive and
// order changes move the workspace's revision; the others the task's.
constexpr auto kMutationReplies = std::to_array<MutationReply>({
    {operation::createTask, RevisionOf::task, ""},
    {operation::captureTask, RevisionOf::task, ""},
    {operation::createBoard, RevisionOf::workspace, ""},
    {operation::restoreTaskRevision, RevisionOf::task, "id"},
    {operation::setTaskPlan, RevisionOf::task, "id"},
    {operation::attachTaskFile, RevisionOf::task, "taskId"},
    {operation::moveTask, RevisionOf::task, "id"},
    {operation::addUserComment, RevisionOf::task, "taskId"},
    {operation::withdrawRevisionRequest, RevisionOf::task, "taskId"},
    {operation::updateTask, RevisionOf::task, "id"},
    {operation::forceCompleteTask, RevisionOf::task, "id"},
    {operation::setTaskField, RevisionOf::task, "id"},
    {operation::phoneHandoff, RevisionOf::task, "taskId"},
    {operation::acceptPairedMessage, RevisionOf::task, "taskId"},
    {operation::acceptPairedStop, RevisionOf::task, "taskId"},
    {operation::trashTask, RevisionOf::workspace, "id"},
    {operation::restoreTask, RevisionOf::workspace, "id"},
    {operation::organizeTask, RevisionOf::workspace, "id"},
    {operation::deleteArchivedTask, RevisionOf::workspace, "id"},
    {operation::reorderTask, RevisionOf::workspace, "id"},
    {operation::emptyTrash, RevisionOf::workspace, ""},
    {operation::manageArchivedTasks, RevisionOf::workspace, ""},
});

} // namespace

void addMutationFields(Ctx &ctx, const Input &in, Value &reply)
{
    const auto row = std::find_if(kMutationReplies.begin(), kMutationReplies.end(),
                                  [&](const MutationReply &r) { return r.operation == ctx.operation; });
    if (row == kMutationReplies.end() || !reply.is_object())
        return;
    std::optional<std::string> taskId;
    if (row->taskKey.empty()) {
        if (const auto it = reply.find("task"); it != reply.end() && it->is_object() && it->contains("id"))
            taskId = (*it)["id"].get<std::string>();
    } else {
        taskId = in.optText(row->taskKey);
    }
    std::int64_t revision = workspaceRevision(ctx.db);
    if (row->revision == RevisionOf::task && taskId)
        if (const auto task = loadTask(ctx.db, *taskId))
            revision = task->revision;
    // A receipt that says "applied" never carries revision 0.
    if (!reply.contains("revision"))
        reply["revision"] = std::max<std::int64_t>(revision, 1);
    if (taskId && !reply.contains("task"))
        reply["task"] = Value{{"id", *taskId}};
}

Value phoneSnapshot(Ctx &ctx, const Input &)
{
    const Value none = Value::object();
    Value workspace = snapshot(ctx, Input(none));
    const Value options = agentOptions(ctx, Input(none));
    Value comments = Value::object();
    Value files = Value::object();
    Value history = Value::object();
    Value activity = Value::object();
    for (const Value &task : workspace["tasks"]) {
        const std::string id = task["id"].get<std::string>();
        const Value byTask{{"taskId", id}};
        Value list = Value::array();
        const Value listed = listTaskComments(ctx, Input(byTask));
        for (const Value &comment : listed["comments"])
            list.push_back(phoneCommentOf(comment));
        comments[id] = std::move(list);
        files[id] = listTaskFiles(ctx, Input(byTask))["attachments"];
        history[id] = getTaskHistory(ctx, Input(Value{{"id", id}, {"limit", kPhonePageSize}}));
        activity[id] = listTaskActivity(ctx, Input(Value{{"taskId", id}, {"limit", kPhonePageSize}}));
    }
    const bool ready = workspace.value("agentConnectionReady", false);
    return Value{{"workspace", std::move(workspace)},
                 {"defaultAgent", options["defaultAgent"]},
                 {"availableAgents", options["availableAgents"]},
                 {"agentConnectionReady", ready},
                 {"agentModels", options["agentModels"]},
                 {"commentsByTask", std::move(comments)},
                 {"filesByTask", std::move(files)},
                 {"historyByTask", std::move(history)},
                 {"activityByTask", std::move(activity)}};
}

Value setTaskField(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireLiveTask(ctx.db, in.text("id"));
    const std::string field = in.text("field");
    if (std::find(kPhoneFields.begin(), kPhoneFields.end(), field) == kPhoneFields.end())
        invalid("“field” must be one of “project”, “status”, “priority”, “issueType”, “dueDate”, “title”, “notes”, "
                "“definitionOfDone”.");
    if (!in.has("value") || !in.has("expectedValue"))
        invalid("Send “value” and “expectedValue”, each a text or null.");
    const std::optional<std::string> value = in.isNull("value") ? std::nullopt : in.optText("value");
    const std::optional<std::string> expected = in.isNull("expectedValue") ? std::nullopt : in.optText("expectedValue");
    if (!value && field != "dueDate")
        invalid("Only the due date can be cleared: “value” must be a text.");
    // The phone saw `expected`; anything else there now is someone else's
    // change, which this edit must not overwrite unseen.
    if (phoneFieldText(task, field) != expected)
        conflict("This field changed since your phone last synced. Review it and try again.", taskJson(task));

    Value change{{"id", task.id}, {"expectedRevision", task.revision}};
    if (field == "project" || field == "status") {
        change["status"] = field == "status" ? Value(*value) : Value(std::string(pairwell::json::textOf(task.status)));
        if (field == "project")
            change["boardId"] = *value;
        for (const char *key : {"agent", "model", "dispatchComment"})
            if (field == "status" && in.has(key) && !in.isNull(key))
                change[key] = in.text(key);
        moveTask(ctx, Input(change));
    } else {
        change[field] = value ? Value(*value) : Value(nullptr);
        updateTask(ctx, Input(change));
    }
    return Value::object();
}

Value deleteArchivedTask(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("id"));
    expectRevision(task, in.integer("expectedRevision"));
    if (!task.archivedAt || task.deleted)
        throw OperationError(error_code::invalidState, "Only archived tasks can be deleted from the archive.");
    deleteTasksForGood(ctx, {task.id});
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value emptyTrash(Ctx &ctx, const Input &in)
{
    expectWorkspaceRevision(ctx, in.integer("expectedRevision"));
    std::vector<std::string> ids;
    auto &q = ctx.db.query("SELECT id FROM tasks WHERE deleted = 1");
    q.bind();
    while (q.step())
        ids.push_back(q.text(0));
    if (ids.empty())
        return Value::object();
    deleteTasksForGood(ctx, ids);
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value phoneHandoff(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    if (task.archivedAt)
        throw OperationError(error_code::invalidState, "Restore this task from the archive before handing it over.");
    const Agent agent = in.choice<Agent>("agent");
    const auto note = in.optText("note");
    if (note)
        requireLength("note", *note, 6'000, "A hand-off note");
    const auto latest = latestRunOf(ctx.db, task.id);
    if (!latest)
        throw OperationError(error_code::handoffUnavailable,
                             "This task has no agent conversation to hand over yet. Send it to an agent instead.");
    if (latest->run.agent == agent)
        throw OperationError(error_code::handoffUnavailable,
                             "This agent already has the task. Choose another agent to hand it over to.");
    requireAgentConnection(ctx);
    if (!agentCommand(ctx.state, agent))
        throw OperationError(error_code::toolUnavailable,
                             "Install " + std::string(displayTitle(agent)) + " on your computer to hand tasks to it.");
    if (latest->run.isActive()) {
        // The hand-off waits for the current agent; the phone asks again
        // under the same key, which must then do the work.
        stopAgentWork(ctx, task.id);
        ctx.recordsKey = false;
        return Value{{"state", std::string(pairwell::json::textOf(HandoffState::stopping))}};
    }
    Value start{{"agent", std::string(pairwell::json::textOf(agent))},
                {"dispatchComment", trimmed(note.value_or(""))}};
    if (const auto model = in.optText("model"))
        start["model"] = *model;
    startRun(ctx, Input(start), task);
    auto handed = latestRunOf(ctx.db, task.id);
    handed->run.handoff = AgentRun::Handoff{.previousAgent = std::string(pairwell::json::textOf(latest->run.agent))};
    saveRun(ctx.db, *handed);
    return Value{{"state", std::string(pairwell::json::textOf(HandoffState::started))}, {"runId", handed->run.id}};
}

} // namespace quillmere::workspace::ops
