#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/taskviews/IssueType.h"
#include "service/ops/Operations.h"
#include "service/records/WorkItem.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::sheets {

namespace json = pairwell::json;

// Titles are counted in UTF-16 code units, as the service counts them.
inline constexpr qsizetype kMaxTitleUnits = 500;
inline constexpr std::string_view kTitleTooLong =
    "Keep the description to 500 characters. You can add more context in Task details.";
inline constexpr std::string_view kPlanInstruction =
    "Draft a Markdown plan with actionable steps and verification checks.";

// The description as one line: split at every line break, each line trimmed
// of tabs and spaces, blank lines dropped, the rest joined by one space.
QString taskTitle(const QString &idea);
bool titleTooLong(const QString &title);
// A project is chosen and the title is neither empty nor too long.
bool canSaveNewTask(const std::string &board, const QString &title);
// "Draft with AI" fills only empty fields, so it is offered while one is.
bool canDraftDetails(bool canSave, bool drafting, const QString &notes, const QString &definitionOfDone);

// The user's pick wins for the rest of the sheet's life; until then the
// description decides.
pairwell::IssueType displayedIssueType(std::optional<pairwell::IssueType> picked, const QString &idea);
// Whether the description asks for a plan ("write a plan for login").
bool planRequested(const QString &text);
// What the plan is drafted from: the title, then the notes and the
// definition of done as typed.
std::string planContext(const QString &title, const QString &notes, const QString &definitionOfDone);

std::string_view createButtonTitle(WorkStatus status);

struct NewTaskFields
{
    std::string boardId;
    QString title;
    QString notes;
    QString definitionOfDone;
    WorkStatus status = WorkStatus::todo;
    Priority priority = Priority::none;
    pairwell::IssueType issueType = pairwell::IssueType::issue;
    std::optional<std::string> planMarkdown; // absent: no "planMarkdown" key at all
};

// The new task as the fields hold it; its definition of done is sent even
// when empty.
ops::NewTask newTask(const NewTaskFields &fields);

} // namespace quillmere::sheets
