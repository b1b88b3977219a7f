#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "service/records/AgentRun.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A task's attention settings on the dashboard; every field may be absent.
struct AgentAttentionPreference
{
    std::optional<bool> pinned;
    std::optional<std::string> snoozeUntil; // the service's text, passed on verbatim
    std::optional<std::string> snoozedRunId;
    std::optional<std::string> snoozedApprovalId;

    friend bool operator==(const AgentAttentionPreference &, const AgentAttentionPreference &) = default;
};

AgentAttentionPreference decode(const json::Value &v, const json::Path &p, json::Tag<AgentAttentionPreference>);
json::Value encode(const AgentAttentionPreference &preference);

// Where a reader of the workspace stands in its change log: the log's name
// and the count of changes it has seen.
struct ChangeMark
{
    std::string log;
    std::int64_t revision = 0;

    friend bool operator==(const ChangeMark &, const ChangeMark &) = default;
};

ChangeMark decode(const json::Value &v, const json::Path &p, json::Tag<ChangeMark>);
json::Value encode(const ChangeMark &mark);

// The reply of "snapshot": the whole workspace. It decodes whole or not at
// all: one bad board, task or run fails it, and the model keeps its previous
// snapshot.
struct Workspace
{
    std::optional<bool> agentConnectionReady; // only an explicit true counts as ready
    pairwell::QuillmereTheme theme = pairwell::QuillmereTheme::light;
    std::string selectedBoard; // may be empty or name no project
    std::int64_t preferencesRevision = 0;
    std::int64_t revision = 0;
    std::vector<Board> boards;
    std::vector<WorkItem> tasks; // all projects', trashed and archived ones included
    std::vector<AgentRun> agentRuns;
    std::map<std::string, std::string> agentAssignments;                           // task id → id of its assigned run
    std::optional<std::map<std::string, AgentAttentionPreference>> agentAttention; // by task id
    std::vector<std::string> allTasksOrder; // task ids in the all-projects manual order
    // Where this snapshot stands in the change log; none from a service that
    // keeps no log.
    std::optional<ChangeMark> changes;

    friend bool operator==(const Workspace &, const Workspace &) = default;
};

Workspace decode(const json::Value &v, const json::Path &p, json::Tag<Workspace>);
json::Value encode(const Workspace &workspace);

// A field of a task as a change names it: the task's own, by their keys, and
// its place in the order of all tasks.
enum class TaskField {
    taskKey,
    boardId,
    title,
    notes,
    planMarkdown,
    issueType,
    status,
    priority,
    definitionOfDone,
    dueDate,
    commentCount,
    imageCount,
    position,
    deleted,
    deletedAt,
    archivedAt,
    revision,
    createdAt,
    updatedAt,
    recordedCompletionAt,
    allTasksOrder,
};

constexpr json::EnumTable<TaskField, 21> enumTexts(json::Tag<TaskField>)
{
    return {{
        {TaskField::taskKey, "taskKey"},
        {TaskField::boardId, "boardId"},
        {TaskField::title, "title"},
        {TaskField::notes, "notes"},
        {TaskField::planMarkdown, "planMarkdown"},
        {TaskField::issueType, "issueType"},
        {TaskField::status, "status"},
        {TaskField::priority, "priority"},
        {TaskField::definitionOfDone, "definitionOfDone"},
        {TaskField::dueDate, "dueDate"},
        {TaskField::commentCount, "commentCount"},
        {TaskField::imageCount, "imageCount"},
        {TaskField::position, "position"},
        {TaskField::deleted, "deleted"},
        {TaskField::deletedAt, "deletedAt"},
        {TaskField::archivedAt, "archivedAt"},
        {TaskField::revision, "revision"},
        {TaskField::createdAt, "createdAt"},
        {TaskField::updatedAt, "updatedAt"},
        {TaskField::recordedCompletionAt, "recordedCompletionAt"},
        {TaskField::allTasksOrder, "allTasksOrder"},
    }};
}

// What a change did to one task, as the service's change log names it: the
// fields it wrote, in the table's order, or, without `fields`, the task as a
// whole (added, removed, or written where the log names no field).
struct TaskChange
{
    std::string id;
    std::optional<std::vector<TaskField>> fields;

    bool touches(TaskField field) const
    {
        return !fields || std::find(fields->begin(), fields->end(), field) != fields->end();
    }

    friend bool operator==(const TaskChange &, const TaskChange &) = default;
};

TaskChange decode(const json::Value &v, const json::Path &p, json::Tag<TaskChange>);
json::Value encode(const TaskChange &change);

// The reply of "changes_since": what changed after the reader's mark, or
// `stale` when the log cannot tell (another workspace's mark, or one older
// than the removals it keeps): the reader then reads a snapshot.
struct WorkspaceChanges
{
    ChangeMark changes; // the mark the reader stands at once these are applied
    bool stale = false;
    // All of the workspace but its tasks and their order, which are read
    // with every change: they are small beside the tasks.
    std::optional<Workspace> workspace;
    std::vector<WorkItem> tasks; // added or changed, in the order of all tasks
    std::vector<TaskChange> taskChanges; // what changed of each of `tasks`, in their order
    std::vector<std::string> removed;
    // When the order of all tasks moved (a task added, removed or placed
    // elsewhere in it): for each of `tasks`, the id of the nearest task
    // before it in the new order that is not among them, empty at the start
    // (no id is empty). The tasks that did not change keep their order among
    // themselves, so this places the changed ones without sending the whole
    // order.
    std::optional<std::vector<std::string>> placedAfter;

    friend bool operator==(const WorkspaceChanges &, const WorkspaceChanges &) = default;
};

WorkspaceChanges decode(const json::Value &v, const json::Path &p, json::Tag<WorkspaceChanges>);
json::Value encode(const WorkspaceChanges &changes);

// Brings `workspace` to where `changes` stand: its tasks patched in place,
// or placed where `placedAfter` puts them when the order moved. `refused`
// leaves it untouched: the changes are stale, of another log, add or remove
// a task without places, or place one after a task not held, changed or
// removed; the caller then reads a snapshot. `tasksInPlace`: only the tasks
// sent changed, each where it stood (none added, removed or moved in the
// order, the rest of the workspace as it was), so a view may redraw just
// those. `tasksMoved`: only the tasks sent and removed changed, the rest of
// the workspace as it was, but some came, went or stand elsewhere in the
// order, so a view reads again only where they were and are.
enum class Applied { refused, unchanged, tasksInPlace, tasksMoved, changed };
Applied applyChanges(Workspace &workspace, WorkspaceChanges changes);

// What `changes` did to each task: the changed ones as the log names them,
// whole where it names none, then the removed ones, whole.
std::vector<TaskChange> taskChangesOf(const WorkspaceChanges &changes);

} // namespace quillmere
