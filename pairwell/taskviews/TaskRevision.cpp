#include "pairwell/taskviews/TaskRevision.h"

#include "pairwell/taskviews/Coding.h"
#include "pairwell/taskviews/PageMerge.h"

#include <array>
#include <utility>

namespace pairwell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kFieldLabels{{
    {"title", "Title"},
    {"notes", "Notes"},
    {"definitionOfDone", "Definition of done"},
    {"planMarkdown", "Plan"},
    {"issueType", "Issue type"},
    {"projectID", "Project"},
    {"projectName", "Project name"},
    {"taskKey", "Task ID"},
    {"status", "Status"},
    {"priority", "Priority"},
    {"dueDate", "Due date"},
    {"position", "Order"},
    {"archived", "Archive"},
    {"trashed", "Trash"},
}};

} // namespace

std::optional<std::string_view> taskRevisionFieldLabel(std::string_view key)
{
    for (const auto &[field, label] : kFieldLabels)
        if (field == key)
            return label;
    return std::nullopt;
}

PhoneTaskStatus TaskRevisionState::restoredStatus() const
{
    return status == PhoneTaskStatus::sent ? PhoneTaskStatus::todo : status;
}

std::string TaskRevision::summary() const
{
    if (action == "create_task" || action == "capture_task")
        return "Task created";
    if (action == "history_started")
        return "History started with the current task";
    if (action == "restore_task_revision")
        return "Restored a previous revision";
    std::string out;
    for (const std::string &field : changedFields) {
        const auto label = taskRevisionFieldLabel(field);
        if (!label)
            continue;
        if (!out.empty())
            out += ", ";
        out += *label;
    }
    return out;
}

TaskHistoryPage TaskHistoryPage::merging(const TaskHistoryPage &other) const
{
    if (other.taskID != taskID)
        return *this;
    return TaskHistoryPage{
        .taskID = taskID,
        .revision = std::max(revision, other.revision),
        .entries = detail::mergeEntries(entries, other.entries, [](const TaskRevision &r) { return r.version; }),
        .nextBefore = other.nextBefore};
}

TaskRevisionState decode(const json::Value &v, const json::Path &p, json::Tag<TaskRevisionState>)
{
    const json::Object o(v, p);
    return TaskRevisionState{.title = o.required<std::string>("title"),
                             .notes = o.required<std::string>("notes"),
                             .definitionOfDone = o.required<std::string>("definitionOfDone"),
                             .planMarkdown = o.required<std::string>("planMarkdown"),
                             .issueType = o.required<IssueType>("issueType"),
                             .projectID = o.required<std::string>("projectID"),
                             .projectName = o.required<std::string>("projectName"),
                             .taskKey = o.optional<std::string>("taskKey"),
                             .status = o.required<PhoneTaskStatus>("status"),
                             .priority = o.required<PhoneTaskPriority>("priority"),
                             .dueDate = o.optional<std::string>("dueDate"),
                             .position = o.required<std::int64_t>("position"),
                             .archived = o.required<bool>("archived"),
                             .trashed = o.required<bool>("trashed")};
}

json::Value encode(const TaskRevisionState &state)
{
    json::Value out{{"title", state.title},
                    {"notes", state.notes},
                    {"definitionOfDone", state.definitionOfDone},
                    {"planMarkdown", state.planMarkdown},
                    {"issueType", json::encode(state.issueType)},
                    {"projectID", state.projectID},
                    {"projectName", state.projectName},
                    {"status", json::encode(state.status)},
                    {"priority", json::encode(state.priority)},
                    {"position", state.position},
                    {"archived", state.archived},
                    {"trashed", state.trashed}};
    coding::putOptional(out, "taskKey", state.taskKey);
    coding::putOptional(out, "dueDate", state.dueDate);
    return out;
}

TaskRevision decode(const json::Value &v, const json::Path &p, json::Tag<TaskRevision>)
{
    const json::Object o(v, p);
    return TaskRevision{.id = o.required<std::string>("id"),
                        .version = o.required<std::int64_t>("version"),
                        .savedAt = o.required<std::string>("savedAt"),
                        .action = o.required<std::string>("action"),
                        .origin = o.required<std::string>("origin"),
                        .changedFields = o.required<std::vector<std::string>>("changedFields"),
                        .state = o.required<TaskRevisionState>("state")};
}

json::Value encode(const TaskRevision &revision)
{
    return json::Value{{"id", revision.id},
                       {"version", revision.version},
                       {"savedAt", revision.savedAt},
                       {"action", revision.action},
                       {"origin", revision.origin},
                       {"changedFields", revision.changedFields},
                       {"state", encode(revision.state)}};
}

TaskHistoryPage decode(const json::Value &v, const json::Path &p, json::Tag<TaskHistoryPage>)
{
    const json::Object o(v, p);
    return TaskHistoryPage{.taskID = o.required<std::string>("taskID"),
                           .revision = o.required<std::int64_t>("revision"),
                           .entries = o.required<std::vector<TaskRevision>>("entries"),
                           .nextBefore = o.optional<std::int64_t>("nextBefore")};
}

json::Value encode(const TaskHistoryPage &page)
{
    json::Value out{{"taskID", page.taskID}, {"revision", page.revision}, {"entries", coding::value(page.entries)}};
    coding::putOptional(out, "nextBefore", page.nextBefore);
    return out;
}

} // namespace pairwell
