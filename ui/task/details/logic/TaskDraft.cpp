#include "ui/task/details/logic/TaskDraft.h"

#include <QString>

namespace quillmere::task::details {

TaskDraft TaskDraft::of(const WorkItem &item)
{
    return TaskDraft{.title = item.title,
                     .notes = item.notes,
                     .criteria = item.definitionOfDone,
                     .priority = item.priority,
                     .issueType = item.issueType.value_or(pairwell::IssueType::issue),
                     .due = item.dueDate};
}

bool TaskDraft::valid() const
{
    return !QString::fromStdString(title).trimmed().isEmpty();
}

ops::TaskChanges TaskDraft::changes(const TaskDraft &saved) const
{
    ops::TaskChanges out;
    if (title != saved.title)
        out.title = title;
    if (notes != saved.notes)
        out.notes = notes;
    if (criteria != saved.criteria)
        out.definitionOfDone = criteria;
    if (issueType != saved.issueType)
        out.issueType = issueType;
    if (priority != saved.priority)
        out.priority = priority;
    if (due != saved.due)
        out.dueDate = due; // none inside: sent as null, which clears it
    return out;
}

bool isEmpty(const ops::TaskChanges &changes)
{
    return !changes.title && !changes.notes && !changes.definitionOfDone && !changes.issueType && !changes.priority &&
           !changes.dueDate;
}

} // namespace quillmere::task::details
