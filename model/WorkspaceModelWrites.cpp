#include "model/WorkspaceModel.h"
#include "pairwell/markdown/MarkdownText.h"

#include <QString>

namespace quillmere {

// Trash and restore.

void WorkspaceModel::trash(const WorkItem &task)
{
    if (refuseWhileDirty())
        return;
    perform([self = QPointer<WorkspaceModel>(this), request = ops::trashTask(task.id, task.revision)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const ItemResponse reply = co_await self->send(request);
        if (!self)
            co_return;
        self->m_window->setUndoTrash(reply.task);
        self->m_window->setBanner("Task moved to Trash");
    });
}

void WorkspaceModel::restore(const WorkItem &task)
{
    perform([self = QPointer<WorkspaceModel>(this), request = ops::restoreTask(task.id, task.revision)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->send(request);
        if (!self)
            co_return;
        self->m_window->setUndoTrash(std::nullopt);
        self->m_window->setBanner("Task restored");
    });
}

QCoro::Task<> WorkspaceModel::preview(std::string action, std::optional<std::string> path,
                                      std::optional<std::vector<std::string>> taskIds)
{
    co_await send(ops::previewDestructiveAction(action, path, taskIds));
}

void WorkspaceModel::openCreatedTask(const std::string &id)
{
    if (refuseWhileDirty())
        return;
    perform([self = QPointer<WorkspaceModel>(this), id]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->m_store->refresh();
        if (!self || self->refuseWhileDirty())
            co_return;
        if (self->m_window->createdTask() && self->m_window->createdTask()->id == id)
            self->m_window->setCreatedTask(std::nullopt);
        const WorkItem *task = self->liveTask(id);
        if (!task) {
            self->m_window->setBanner("This task is no longer available.");
            co_return;
        }
        const WorkItem copy = *task;
        self->navigate(WorkspacePage::board(copy.boardId));
        self->select(copy);
    });
}

// Sends staged behind the Send sheet.

void WorkspaceModel::stage(ops::StagedSend send, std::string title)
{
    if (!m_store->agentConnectionReady())
        return;
    m_window->setPendingSend(PendingSend{.send = std::move(send), .title = std::move(title)});
    m_window->setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
}

QCoro::Task<> WorkspaceModel::finishSend(std::optional<pairwell::PhoneAgent> agent, std::optional<std::string> model,
                                         std::string comment)
{
    QPointer<WorkspaceModel> self(this);
    m_store->requireAgentConnection();
    if (!m_window->pendingSend())
        co_return;
    ops::StagedSend staged = m_window->pendingSend()->send;
    staged.agent = agent;
    staged.model = std::move(model);
    staged.dispatchComment = std::nullopt;
    if (std::string note = pairwell::mdtext::trimmed(comment); !note.empty())
        staged.dispatchComment = std::move(note);

    // The task may have changed, or gone to Trash, while the sheet was up.
    if (auto *move = std::get_if<ops::StagedMove>(&staged.request)) {
        const ItemResponse current = co_await send(ops::getTask(move->taskId));
        if (current.task.deleted)
            throw ServiceFailure(error_code::notFound, "This task is in Trash.");
        move->expectedRevision = current.task.revision;
    }
    if (!self)
        co_return;
    const ops::Mutate request = ops::sendStaged(staged);
    co_await self->m_store->mutate(request.name, request.input);
    if (!self)
        co_return;
    // A send staged while this one was on its way (a refused move turned
    // into one) keeps its sheet.
    const auto &pending = self->m_window->pendingSend();
    if (pending && pending->send.requestKey != staged.requestKey)
        co_return;
    self->m_window->setPendingSend(std::nullopt);
    self->m_window->setSheet(std::nullopt);
}

} // namespace quillmere
