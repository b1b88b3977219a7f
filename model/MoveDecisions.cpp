#include "model/MoveDecisions.h"

#include "model/BoardColumns.h"

#include <algorithm>

namespace quillmere {

namespace {

const WorkItem *liveTask(const Workspace &workspace, const std::string &id)
{
    for (const WorkItem &t : workspace.tasks) {
        if (t.id == id && !t.deleted)
            return &t;
    }
    return nullptr;
}

DropMove moveTo(const WorkItem &task, WorkStatus status, std::optional<std::string> anchor, bool before)
{
    return DropMove{.task = task, .status = status, .anchor = std::move(anchor), .before = before};
}

} // namespace

DropDecision decideDrop(const DropContext &context, const std::string &taskId, WorkStatus status,
                        const std::optional<std::string> &anchor, bool before)
{
    const Workspace *workspace = context.workspace;
    if (status == WorkStatus::sent && !(workspace && workspace->agentConnectionReady == true))
        return DropRefused{};
    if (context.draftDirty)
        return DropRefused{.unsavedChanges = true};
    if (anchor == taskId)
        return DropRefused{};
    const WorkItem *task = workspace ? liveTask(*workspace, taskId) : nullptr;
    if (!task)
        return DropRefused{};

    // The To do column and a dated Done column take no position from a drop.
    if (status == WorkStatus::todo
        || (status == WorkStatus::done && context.options.doneOrder != pairwell::DoneOrder::manual)) {
        if (task->status == status)
            return DropRefused{};
        return moveTo(*task, status, std::nullopt, true);
    }

    const BoardSort order = status == WorkStatus::done ? BoardSort::manual : context.options.sort;
    const bool same = task->status == status;
    const bool allPage = context.page.kind == WorkspacePage::Kind::all;
    const bool sortedReorder = order != BoardSort::manual && same;
    if (!allPage && !sortedReorder)
        return moveTo(*task, status, order == BoardSort::manual ? anchor : std::nullopt, before);

    const std::optional<std::string> target = (order == BoardSort::manual || same) ? anchor : std::nullopt;
    const BoardColumns columns(workspace, context.page, context.options, {});
    std::vector<std::string> ids;
    for (const WorkItem *t : columns.column(status, false, sortedReorder ? order : BoardSort::manual)) {
        if (t->id != taskId)
            ids.push_back(t->id);
    }
    auto at = target ? std::find(ids.begin(), ids.end(), *target) : ids.end();
    if (at != ids.end() && !before)
        ++at;
    ids.insert(at, taskId);

    ops::Mutate request = allPage ? ops::reorderAllTasks(status, workspace->revision, ids)
                                  : ops::reorderTasks(status, workspace->revision, ids, task->boardId);
    std::optional<ops::StagedSend> staged;
    if (allPage && status == WorkStatus::sent && task->status != WorkStatus::sent)
        staged = ops::stagedReorderAll(status, workspace->revision, ids);
    return DropReorder{
        .name = request.name,
        .input = std::move(request.input),
        .task = *task,
        .status = status,
        .staged = std::move(staged),
        .fromSortedColumn = sortedReorder,
    };
}

} // namespace quillmere
