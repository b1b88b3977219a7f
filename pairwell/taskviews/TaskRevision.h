#pragma once

// A task's revision history as the workspace service keeps it: numbered
// snapshots of the task's fields, read in pages newest first.

#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/taskviews/PhoneTaskStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pairwell {

struct TaskRevisionState
{
    std::string title;
    std::string notes;
    std::string definitionOfDone;
    std::string planMarkdown;
    IssueType issueType = IssueType::issue;
    std::string projectID;
    std::string projectName;
    std::optional<std::string> taskKey;
    PhoneTaskStatus status = PhoneTaskStatus::todo;
    PhoneTaskPriority priority = PhoneTaskPriority::none;
    std::optional<std::string> dueDate;
    std::int64_t position = 0;
    bool archived = false;
    bool trashed = false;

    // A restored task is never put back into the sent state.
    PhoneTaskStatus restoredStatus() const;

    friend bool operator==(const TaskRevisionState &, const TaskRevisionState &) = default;
};

struct TaskRevision
{
    std::string id;
    std::int64_t version = 0;
    std::string savedAt; // ISO 8601 text, parsed only for display
    std::string action;  // the service operation that saved it
    std::string origin;
    std::vector<std::string> changedFields; // keys of TaskRevisionState
    TaskRevisionState state;

    // One line that says what the revision did ("Task created", "Status, Title").
    std::string summary() const;

    friend bool operator==(const TaskRevision &, const TaskRevision &) = default;
};

struct TaskHistoryPage
{
    std::string taskID;
    std::int64_t revision = 0;
    std::vector<TaskRevision> entries; // newest first
    std::optional<std::int64_t> nextBefore;

    // This page (the one on show) joined with an older page just loaded; a page
    // of another task leaves this one unchanged.
    TaskHistoryPage merging(const TaskHistoryPage &other) const;

    friend bool operator==(const TaskHistoryPage &, const TaskHistoryPage &) = default;
};

// The label of a state field named by its JSON key ("definitionOfDone" gives
// "Definition of done"); none for a key the state does not have.
std::optional<std::string_view> taskRevisionFieldLabel(std::string_view key);

constexpr auto fieldsOf(json::Tag<TaskRevisionState>)
{
    using json::field;
    using T = TaskRevisionState;
    return std::tuple{field("title", &T::title),
                      field("notes", &T::notes),
                      field("definitionOfDone", &T::definitionOfDone),
                      field("planMarkdown", &T::planMarkdown),
                      field("issueType", &T::issueType),
                      field("projectID", &T::projectID),
                      field("projectName", &T::projectName),
                      field("taskKey", &T::taskKey),
                      field("status", &T::status),
                      field("priority", &T::priority),
                      field("dueDate", &T::dueDate),
                      field("position", &T::position),
                      field("archived", &T::archived),
                      field("trashed", &T::trashed)};
}
json::Value encode(const TaskRevisionState &state);
constexpr auto fieldsOf(json::Tag<TaskRevision>)
{
    using json::field;
    using T = TaskRevision;
    return std::tuple{field("id", &T::id),           field("version", &T::version),
                      field("savedAt", &T::savedAt), field("action", &T::action),
                      field("origin", &T::origin),   field("changedFields", &T::changedFields),
                      field("state", &T::state)};
}
json::Value encode(const TaskRevision &revision);
constexpr auto fieldsOf(json::Tag<TaskHistoryPage>)
{
    using json::field;
    using T = TaskHistoryPage;
    return std::tuple{field("taskID", &T::taskID), field("revision", &T::revision), field("entries", &T::entries),
                      field("nextBefore", &T::nextBefore)};
}
json::Value encode(const TaskHistoryPage &page);

} // namespace pairwell
