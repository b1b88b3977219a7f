#pragma once

#include <QMetaObject>

#include <functional>
#include <string>

class QObject;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// Calls `changed` each time the service reports activity of this task's run,
// for as long as `context` lives. The one place the pane's views learn of
// run events.
QMetaObject::Connection onTaskRunChanged(WorkspaceModel &model, QObject *context, std::string taskId,
                                         std::function<void()> changed);

} // namespace quillmere::task
