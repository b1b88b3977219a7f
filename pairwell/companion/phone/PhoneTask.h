#pragma once

// One live task of the workspace as the phone sees it.

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneRunSummary.h"
#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/taskviews/PhoneTaskStatus.h"
#include "pairwell/taskviews/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

struct PhoneTask
{
    using Status = PhoneTaskStatus;
    using Priority = PhoneTaskPriority;

    std::string id;
    std::string projectID;
    std::string title;
    std::string notes;
    std::optional<std::string> planMarkdown;
    std::optional<IssueType> issueType;
    std::string definitionOfDone;
    Status status = Status::todo;
    Priority priority = Priority::none;
    std::optional<std::string> dueDate; // YYYY-MM-DD as the workspace stores it
    std::int64_t revision = 0;
    bool assigned = false;
    std::optional<std::string> taskKey;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;
    std::optional<Timestamp> completedAt;
    std::optional<Timestamp> archivedAt;
    std::optional<PhoneAgentPickup> agentPickup;
    std::optional<std::string> agentDispatchError;
    std::optional<PhoneRunSummary> runSummary;
    std::optional<std::int64_t> position;

    IssueType kind() const { return issueType.value_or(IssueType::issue); }
    // An unassigned task in "To do" or "In progress".
    bool isManualOpen() const;
    std::optional<std::string> displayTaskID() const { return canonicalTaskID(taskKey); }
    // "ABC-005 · Fix login", or the bare title without a key.
    std::string labeledTitle() const;

    // Three letters, a hyphen-minus and 1 to 16 digits, upper-cased and padded
    // to three digits ("abc-7" gives "ABC-007"); leading zeros stay.
    static std::optional<std::string> canonicalTaskID(const std::optional<std::string> &key);

    friend bool operator==(const PhoneTask &, const PhoneTask &) = default;
};

constexpr auto fieldsOf(json::Tag<PhoneTask>)
{
    using json::field;
    using T = PhoneTask;
    return std::tuple{field("id", &T::id),
                      field("projectID", &T::projectID),
                      field("title", &T::title),
                      field("notes", &T::notes),
                      field("planMarkdown", &T::planMarkdown),
                      field("issueType", &T::issueType),
                      field("definitionOfDone", &T::definitionOfDone),
                      field("status", &T::status),
                      field("priority", &T::priority),
                      field("dueDate", &T::dueDate),
                      field("revision", &T::revision),
                      field("assigned", &T::assigned),
                      field("taskKey", &T::taskKey),
                      field("createdAt", &T::createdAt),
                      field("updatedAt", &T::updatedAt),
                      field("completedAt", &T::completedAt),
                      field("archivedAt", &T::archivedAt),
                      field("agentPickup", &T::agentPickup),
                      field("agentDispatchError", &T::agentDispatchError),
                      field("runSummary", &T::runSummary),
                      field("position", &T::position)};
}
json::Value encode(const PhoneTask &task);

} // namespace pairwell
