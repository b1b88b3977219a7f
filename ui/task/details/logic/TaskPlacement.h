#pragma once

#include "service/records/Workspace.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere::task::details {

// Where "Move task up" and "Move task down" anchor a task among the tasks of
// its column: the live tasks of its project and status (archived ones too),
// by position, ties in snapshot order. A task missing from that list counts
// as the first. An anchor that names the task itself moves nothing.
struct ColumnOrder
{
    bool canMoveUp = false;
    bool canMoveDown = false;
    std::optional<std::string> upAnchor;   // place before this task
    std::optional<std::string> downAnchor; // place after this task
    friend bool operator==(const ColumnOrder &, const ColumnOrder &) = default;
};

std::vector<const WorkItem *> columnSiblings(const WorkItem &item, const Workspace *workspace);
ColumnOrder columnOrder(const WorkItem &item, const Workspace *workspace);

// "Mark Done Anyway" is offered for a task with the agent: sent to it, or in
// "To do" or "In progress" while the snapshot assigns it a run.
bool offersForcedCompletion(const WorkItem &item, const Workspace *workspace);

// The first run of the task in the snapshot's order (its newest): the one the
// panel's run section shows.
const AgentRun *panelRun(const std::string &taskId, const Workspace *workspace);

} // namespace quillmere::task::details
