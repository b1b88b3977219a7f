#pragma once

#include "pairwell/taskviews/IssueType.h"
#include "service/ops/Operations.h"
#include "service/records/WorkItem.h"

#include <optional>
#include <string>

namespace quillmere::task::details {

// The six fields the details panel edits, as the controls show them. A task
// without an issue type reads as an Issue, so both give the same draft.
struct TaskDraft
{
    std::string title;
    std::string notes;
    std::string criteria; // the definition of done
    Priority priority = Priority::none;
    pairwell::IssueType issueType = pairwell::IssueType::issue;
    std::optional<std::string> due; // a day key, or the stored text as it came

    static TaskDraft of(const WorkItem &item);
    // The title has something besides white space and line breaks.
    bool valid() const;
    // The fields of "update_task" in which this draft differs from `saved`.
    ops::TaskChanges changes(const TaskDraft &saved) const;

    friend bool operator==(const TaskDraft &, const TaskDraft &) = default;
};

bool isEmpty(const ops::TaskChanges &changes);

} // namespace quillmere::task::details
