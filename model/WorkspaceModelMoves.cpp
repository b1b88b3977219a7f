#include "model/MoveDecisions.h"
#include "model/QuillmereReviewMilestone.h"
#include "model/WorkspaceModel.h"

namespace quillmere {

// View options.

std::optional<Priority> WorkspaceModel::priority() const
{
    return pageOptions().priority;
}

void WorkspaceModel::setPriority(std::optional<Priority> priority)
{
    m_viewOptions->setPriority(m_window->page().storageKey(), priority);
}

BoardSort WorkspaceModel::sort() const
{
    return pageOptions().sort;
}

void WorkspaceModel::setSort(BoardSort sort)
{
    m_viewOptions->setSort(m_window->page().storageKey(), sort);
}

pairwell::DoneOrder WorkspaceModel::doneOrder() const
{
    return pageOptions().doneOrder;
}

void WorkspaceModel::setDoneOrder(pairwell::DoneOrder order)
{
    m_viewOptions->setDoneOrder(m_window->page().storageKey(), order);
}

BoardColumns WorkspaceModel::columns() const
{
    return BoardColumns(m_store->workspace() ? &*m_store->workspace() : nullptr, m_window->page(), pageOptions(), m_window->search());
}

std::vector<const WorkItem *> WorkspaceModel::column(WorkStatus status, bool filtered,
                                                     std::optional<BoardSort> sorting) const
{
    return columns().column(status, filtered, sorting);
}

bool WorkspaceModel::matches(const WorkItem &task, bool filterPriority) const
{
    return columns().matches(task, filterPriority);
}

std::vector<const WorkItem *> WorkspaceModel::recentTasks() const
{
    return columns().recentTasks();
}

// Moves and drops.

void WorkspaceModel::move(const WorkItem &task, WorkStatus status, std::optional<std::string> board,
                          std::optional<std::string> anchor, bool before)
{
    if (refuseWhileDirty())
        return;
    if (anchor == task.id)
        return;
    perform([self = QPointer<WorkspaceModel>(this), task, status, board, anchor, before]() -> QCoro::Task<> {
        if (self)
            co_await self->runMove(task, status, board, anchor, before);
    });
}

QCoro::Task<> WorkspaceModel::runMove(WorkItem task, WorkStatus status, std::optional<std::string> board,
                                      std::optional<std::string> anchor, bool before)
{
    QPointer<WorkspaceModel> self(this);
    if (status == WorkStatus::sent && task.status != WorkStatus::sent) {
        m_store->requireAgentConnection();
        stage(ops::stagedMove(task, status, board, anchor, before), task.title);
    } else {
        // The same key if the service's refusal turns it into a staged send.
        const std::string key = ops::appRequestKey();
        auto move = ops::keyed(ops::moveTask(task, status, board, anchor, before), key);
        std::optional<ServiceFailure> refused;
        try {
            co_await m_store->mutate(move.name, std::move(move.input));
        } catch (const ServiceFailure &failure) {
            if (!error_code::isAgentSetupCode(failure.code))
                throw;
            refused = failure;
        }
        if (!self)
            co_return;
        if (refused)
            self->stageAgentFallback(*refused, ops::stagedMove(task, status, board, anchor, before, key), task.title);
    }
    if (status == WorkStatus::done && task.status != WorkStatus::done)
        self->m_reviewMilestone->recordActivity();
    if (board && self->m_window->page().isBoard() && (!self->board() || self->board()->id != *board) && !self->m_window->pendingSend())
        self->navigate(WorkspacePage::board(*board));
}

// A refusal for want of an agent becomes a staged send; when nothing can be
// staged (no agent connection) the service's message is shown instead of
// being dropped.
void WorkspaceModel::stageAgentFallback(const ServiceFailure &failure, ops::StagedSend send, const std::string &title)
{
    if (!m_store->agentConnectionReady()) {
        show(failure);
        return;
    }
    stage(std::move(send), title);
}

bool WorkspaceModel::drop(const std::string &taskId, WorkStatus status, std::optional<std::string> anchor, bool before)
{
    const DropContext context{
        .workspace = m_store->workspace() ? &*m_store->workspace() : nullptr,
        .page = m_window->page(),
        .options = pageOptions(),
        .draftDirty = m_window->draftDirty(),
    };
    DropDecision decision = decideDrop(context, taskId, status, anchor, before);
    if (const auto *refused = std::get_if<DropRefused>(&decision)) {
        if (refused->unsavedChanges)
            m_window->setBanner(WindowState::kUnsavedChanges);
        return false;
    }
    if (auto *m = std::get_if<DropMove>(&decision)) {
        move(m->task, m->status, std::nullopt, m->anchor, m->before);
        return true;
    }
    auto &r = std::get<DropReorder>(decision);
    if (r.staged) {
        stage(std::move(*r.staged), r.task.title);
        return true;
    }
    perform([self = QPointer<WorkspaceModel>(this), r]() -> QCoro::Task<> {
        if (self)
            co_await self->runReorder(r.name, r.input, r.task, r.status, r.fromSortedColumn);
    });
    return true;
}

QCoro::Task<> WorkspaceModel::runReorder(operation::Name name, json::Value input, WorkItem task, WorkStatus status,
                                         bool fromSortedColumn)
{
    QPointer<WorkspaceModel> self(this);
    std::optional<ServiceFailure> refused;
    try {
        co_await m_store->mutate(name, input);
    } catch (const ServiceFailure &failure) {
        if (!error_code::isAgentSetupCode(failure.code))
            throw;
        refused = failure;
    }
    if (!self)
        co_return;
    if (refused) {
        // No anchor: the order the drop asked for is not the move's.
        self->stageAgentFallback(*refused, ops::stagedMove(task, status), task.title);
        co_return;
    }
    if (status == WorkStatus::done && task.status != WorkStatus::done)
        self->m_reviewMilestone->recordActivity();
    if (fromSortedColumn) {
        self->setSort(BoardSort::manual);
        self->m_window->setBanner("Manual order saved");
    }
}

} // namespace quillmere
