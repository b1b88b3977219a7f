#include "ui/task/pane/logic/TaskRunChanges.h"

#include "model/WorkspaceModel.h"

namespace quillmere::task {

QMetaObject::Connection onTaskRunChanged(WorkspaceModel &model, QObject *context, std::string taskId,
                                         std::function<void()> changed)
{
    return QObject::connect(&model.store(), &WorkspaceStore::taskRunChanged, context,
                            [taskId = std::move(taskId), changed = std::move(changed)](const std::string &task) {
                                if (task == taskId)
                                    changed();
                            });
}

} // namespace quillmere::task
