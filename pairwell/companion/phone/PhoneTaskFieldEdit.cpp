#include "pairwell/companion/phone/PhoneTaskFieldEdit.h"

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/SingleCase.h"
#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/TaskRevision.h"

#include <array>
#include <utility>

namespace pairwell {

namespace {

using Edit = PhoneTaskFieldEdit;

constexpr std::array<std::string_view, 8> kCaseNames{"project", "status", "priority", "issueType",
                                                     "dueDate", "title",  "notes",    "definitionOfDone"};

template <class T> T required0(const json::Object &o)
{
    return o.required<T>("_0");
}

Edit::Change decodeChange(std::size_t index, const json::Object &o)
{
    switch (index) {
    case 0:
        return Edit::Project{required0<std::string>(o)};
    case 1:
        return Edit::Status{.status = required0<PhoneTaskStatus>(o),
                            .agent = o.optional<PhoneAgent>("agent"),
                            .model = o.optional<std::string>("model"),
                            .dispatchComment = o.optional<std::string>("dispatchComment")};
    case 2:
        return Edit::Priority{required0<PhoneTaskPriority>(o)};
    case 3:
        return Edit::IssueTypeChange{required0<IssueType>(o)};
    case 4:
        return Edit::DueDate{o.optional<std::string>("_0")};
    case 5:
        return Edit::Title{required0<std::string>(o)};
    case 6:
        return Edit::Notes{required0<std::string>(o)};
    default:
        return Edit::DefinitionOfDone{required0<std::string>(o)};
    }
}

// An absent value leaves its key out; no null is ever written.
template <class T> void putOptional(json::Value &out, const char *key, const std::optional<T> &value)
{
    if (value)
        out[key] = json::toValue(*value);
}

json::Value payload(const Edit::Change &change)
{
    json::Value out = json::Value::object();
    std::visit(
        [&](const auto &c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Edit::Project>) {
                out["_0"] = c.projectID;
            } else if constexpr (std::is_same_v<T, Edit::Status>) {
                out["_0"] = json::encode(c.status);
                putOptional(out, "agent", c.agent);
                putOptional(out, "model", c.model);
                putOptional(out, "dispatchComment", c.dispatchComment);
            } else if constexpr (std::is_same_v<T, Edit::Priority>) {
                out["_0"] = json::encode(c.priority);
            } else if constexpr (std::is_same_v<T, Edit::IssueTypeChange>) {
                out["_0"] = json::encode(c.issueType);
            } else if constexpr (std::is_same_v<T, Edit::DueDate>) {
                putOptional(out, "_0", c.dueDate);
            } else if constexpr (std::is_same_v<T, Edit::Title>) {
                out["_0"] = c.title;
            } else if constexpr (std::is_same_v<T, Edit::Notes>) {
                out["_0"] = c.notes;
            } else {
                out["_0"] = c.definitionOfDone;
            }
        },
        change);
    return out;
}

} // namespace

PhoneTaskFieldEdit::Field PhoneTaskFieldEdit::field() const
{
    static constexpr std::array<Field, 8> kByCase{Field::project,   Field::status,          Field::priority,
                                                  Field::issueType, Field::dueDate,         Field::title,
                                                  Field::notes,     Field::definitionOfDone};
    return kByCase[change.index()];
}

std::optional<std::string> PhoneTaskFieldEdit::value() const
{
    return std::visit(
        [](const auto &c) -> std::optional<std::string> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Project>)
                return c.projectID;
            else if constexpr (std::is_same_v<T, Status>)
                return std::string(json::textOf(c.status));
            else if constexpr (std::is_same_v<T, Priority>)
                return std::string(json::textOf(c.priority));
            else if constexpr (std::is_same_v<T, IssueTypeChange>)
                return std::string(json::textOf(c.issueType));
            else if constexpr (std::is_same_v<T, DueDate>)
                return c.dueDate;
            else if constexpr (std::is_same_v<T, Title>)
                return c.title;
            else if constexpr (std::is_same_v<T, Notes>)
                return c.notes;
            else
                return c.definitionOfDone;
        },
        change);
}

std::string PhoneTaskFieldEdit::label() const
{
    if (const auto *status = std::get_if<Status>(&change); status && status->status == PhoneTaskStatus::sent)
        return status->agent ? "Send to " + std::string(title(*status->agent)) : "Send to agent";
    switch (change.index()) {
    case 0:
        return "Change project";
    case 1:
        return "Change status";
    case 2:
        return "Change priority";
    case 3:
        return "Change issue type";
    case 4:
        return "Change due date";
    case 5:
        return "Change title";
    case 6:
        return "Edit notes";
    default:
        return "Change definition of done";
    }
}

PhoneTaskFieldEdit restoringEdit(const TaskRevisionState &state, PhoneTaskFieldEdit::Field field)
{
    using F = PhoneTaskFieldEdit::Field;
    switch (field) {
    case F::project:
        return {Edit::Project{state.projectID}};
    case F::status:
        return {Edit::Status{.status = state.restoredStatus(),
                             .agent = std::nullopt,
                             .model = std::nullopt,
                             .dispatchComment = std::nullopt}};
    case F::priority:
        return {Edit::Priority{state.priority}};
    case F::dueDate:
        return {Edit::DueDate{state.dueDate}};
    case F::title:
        return {Edit::Title{state.title}};
    case F::notes:
        return {Edit::Notes{state.notes}};
    case F::definitionOfDone:
        return {Edit::DefinitionOfDone{state.definitionOfDone}};
    case F::issueType:
        return {Edit::IssueTypeChange{state.issueType}};
    }
    return {Edit::Title{state.title}};
}

PhoneTaskFieldEdit decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTaskFieldEdit>)
{
    const auto [index, inner] = detail::singleCase(v, p, kCaseNames);
    const json::Path innerPath(p, kCaseNames[index]);
    const json::Object o(*inner, innerPath);
    return PhoneTaskFieldEdit{decodeChange(index, o)};
}

json::Value encode(const PhoneTaskFieldEdit &edit)
{
    json::Value out = json::Value::object();
    out[std::string(kCaseNames[edit.change.index()])] = payload(edit.change);
    return out;
}

} // namespace pairwell
