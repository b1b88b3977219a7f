#include "ui/task/details/logic/TaskPlacement.h"

#include <algorithm>

namespace quillmere::task::details {

std::vector<const WorkItem *> columnSiblings(const WorkItem &item, const Workspace *workspace)
{
    std::vector<const WorkItem *> siblings;
    if (!workspace)
        return siblings;
    for (const WorkItem &task : workspace->tasks)
        if (!task.deleted && task.boardId == item.boardId && task.status == item.status)
            siblings.push_back(&task);
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const WorkItem *a, const WorkItem *b) { return a->position < b->position; });
    return siblings;
}

ColumnOrder columnOrder(const WorkItem &item, const Workspace *workspace)
{
    const auto siblings = columnSiblings(item, workspace);
    const auto found =
        std::find_if(siblings.begin(), siblings.end(), [&](const WorkItem *task) { return task->id == item.id; });
    const std::size_t index = found == siblings.end() ? 0 : std::size_t(found - siblings.begin());
    ColumnOrder order;
    order.canMoveUp = index > 0;
    order.canMoveDown = index + 1 < siblings.size();
    if (order.canMoveUp && siblings[index - 1]->id != item.id)
        order.upAnchor = siblings[index - 1]->id;
    if (order.canMoveDown && siblings[index + 1]->id != item.id)
        order.downAnchor = siblings[index + 1]->id;
    return order;
}

bool offersForcedCompletion(const WorkItem &item, const Workspace *workspace)
{
    if (!workspace)
        return false;
    switch (item.status) {
    case WorkStatus::sent:
        return true;
    case WorkStatus::todo:
    case WorkStatus::working:
        return workspace->agentAssignments.contains(item.id);
    case WorkStatus::done:
        return false;
    }
    return false;
}

const AgentRun *panelRun(const std::string &taskId, const Workspace *workspace)
{
    if (!workspace)
        return nullptr;
    for (const AgentRun &run : workspace->agentRuns)
        if (run.taskId == taskId)
            return &run;
    return nullptr;
}

} // namespace quillmere::task::details
