#include "ui/task/pane/logic/TaskRunChanges.h"

#include "model/WorkspaceModel.h"

#include <memory>

namespace quillmere::task {

QMetaObject::Connection onTaskRunChanged(WorkspaceModel &model, QObject *context, std::string taskId,
                                         std::function<void()> changed)
{
    // The counters move for every task: only this task's counter counts.
    auto seen = std::make_shared<std::int64_t>(model.taskRunSignal(taskId));
    return QObject::connect(&model, &WorkspaceModel::taskRunSignalsChanged, context,
                            [&model, seen, taskId = std::move(taskId), changed = std::move(changed)] {
                                const std::int64_t now = model.taskRunSignal(taskId);
                                if (now == *seen)
                                    return;
                                *seen = now;
                                changed();
                            });
}

} // namespace quillmere::task
