#include "pairwell/taskviews/TaskRevision.h"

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

json::Value encode(const TaskRevisionState &state)
{
    return json::encodeFields(state);
}

json::Value encode(const TaskRevision &revision)
{
    return json::encodeFields(revision);
}

json::Value encode(const TaskHistoryPage &page)
{
    return json::encodeFields(page);
}

} // namespace pairwell
