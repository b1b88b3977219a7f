#include "ui/task/pane/logic/TaskChangesLoader.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "ui/task/pane/logic/ChangesRules.h"
#include "ui/task/pane/logic/TaskRunChanges.h"

namespace quillmere::task {

TaskChangesLoader::TaskChangesLoader(WorkspaceModel &model, std::string taskId, std::optional<std::string> runId,
                                     QObject *parent)
    : QObject(parent), m_model(model), m_taskId(std::move(taskId)), m_runId(std::move(runId))
{
    onTaskRunChanged(m_model, this, m_taskId, [this] { reload(); });
    reload();
}

void TaskChangesLoader::setRun(std::optional<std::string> runId)
{
    if (runId == m_runId)
        return;
    m_runId = std::move(runId);
    reload();
}

void TaskChangesLoader::reload()
{
    load(QPointer<TaskChangesLoader>(this), ++m_generation);
}

void TaskChangesLoader::refresh()
{
    load(QPointer<TaskChangesLoader>(this), std::nullopt);
}

void TaskChangesLoader::select(const std::string &path)
{
    if (m_selected == path)
        return;
    m_selected = path;
    emit changed();
}

void TaskChangesLoader::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

QCoro::Task<> TaskChangesLoader::load(QPointer<TaskChangesLoader> self, std::optional<std::uint64_t> generation)
{
    self->setLoading(true);
    std::optional<TaskChangesResult> reply;
    std::optional<QString> failure;
    try {
        auto request = ops::taskChanges(self->m_taskId);
        reply = co_await self->m_model.send(std::move(request));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    // A superseded load drops its reply, yet it is over: `loading` clears.
    const bool superseded = generation && *generation != self->m_generation;
    if (!superseded) {
        if (reply) {
            self->m_patches = pairwell::UnifiedDiff::patches(reply->diff);
            self->m_selected = keptSelection(self->m_selected, reply->files);
            self->m_result = std::move(reply);
            self->m_error.reset();
        } else if (!self->m_result) {
            // Once something showed, a failed reload leaves it on screen.
            self->m_error = std::move(failure);
        }
    }
    self->m_loading = false;
    emit self->changed();
}

} // namespace quillmere::task

#include "moc_TaskChangesLoader.cpp"
