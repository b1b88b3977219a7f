#pragma once

// One change to one field of a task, made on the phone.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Json.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/taskviews/PhoneTaskStatus.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pairwell {

struct TaskRevisionState;

struct PhoneTaskFieldEdit
{
    // The field an edit touches; `issueType` comes last here, unlike the cases.
    enum class Field { project, status, priority, dueDate, title, notes, definitionOfDone, issueType };

    struct Project
    {
        std::string projectID;
        friend bool operator==(const Project &, const Project &) = default;
    };
    struct Status
    {
        PhoneTaskStatus status = PhoneTaskStatus::todo;
        std::optional<PhoneAgent> agent;
        std::optional<std::string> model;
        std::optional<std::string> dispatchComment;
        friend bool operator==(const Status &, const Status &) = default;
    };
    struct Priority
    {
        PhoneTaskPriority priority = PhoneTaskPriority::none;
        friend bool operator==(const Priority &, const Priority &) = default;
    };
    struct IssueTypeChange
    {
        IssueType issueType = IssueType::issue;
        friend bool operator==(const IssueTypeChange &, const IssueTypeChange &) = default;
    };
    struct DueDate
    {
        std::optional<std::string> dueDate; // none clears the date
        friend bool operator==(const DueDate &, const DueDate &) = default;
    };
    struct Title
    {
        std::string title;
        friend bool operator==(const Title &, const Title &) = default;
    };
    struct Notes
    {
        std::string notes;
        friend bool operator==(const Notes &, const Notes &) = default;
    };
    struct DefinitionOfDone
    {
        std::string definitionOfDone;
        friend bool operator==(const DefinitionOfDone &, const DefinitionOfDone &) = default;
    };

    // In the order of the wire's cases.
    using Change = std::variant<Project, Status, Priority, IssueTypeChange, DueDate, Title, Notes, DefinitionOfDone>;

    Change change;

    Field field() const;
    // The new value as text: a status's or priority's wire text, the due date
    // (none when cleared), or the text carried.
    std::optional<std::string> value() const;
    // "Change title", "Send to Codex", …
    std::string label() const;

    friend bool operator==(const PhoneTaskFieldEdit &, const PhoneTaskFieldEdit &) = default;
};

constexpr json::EnumTable<PhoneTaskFieldEdit::Field, 8> enumTexts(json::Tag<PhoneTaskFieldEdit::Field>)
{
    return {{
        {PhoneTaskFieldEdit::Field::project, "project"},
        {PhoneTaskFieldEdit::Field::status, "status"},
        {PhoneTaskFieldEdit::Field::priority, "priority"},
        {PhoneTaskFieldEdit::Field::dueDate, "dueDate"},
        {PhoneTaskFieldEdit::Field::title, "title"},
        {PhoneTaskFieldEdit::Field::notes, "notes"},
        {PhoneTaskFieldEdit::Field::definitionOfDone, "definitionOfDone"},
        {PhoneTaskFieldEdit::Field::issueType, "issueType"},
    }};
}

// The edit that sets one field of a task back to a saved revision's value; a
// restored status is never "Sent to agent" and carries no agent.
PhoneTaskFieldEdit restoringEdit(const TaskRevisionState &state, PhoneTaskFieldEdit::Field field);

// {"<case>": {"_0": …, labelled payloads…}}; exactly one case key.
PhoneTaskFieldEdit decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTaskFieldEdit>);
json::Value encode(const PhoneTaskFieldEdit &edit);

} // namespace pairwell
