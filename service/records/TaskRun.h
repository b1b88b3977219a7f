#pragma once

#include "service/records/Workspace.h"

#include <string>

namespace quillmere {

// The run a task's views are about: the run the snapshot assigns to the
// task, else the task's first run in the snapshot's order; none without a
// snapshot. The conversation, the work pane and the task list read it alike.
const AgentRun *latestRun(const Workspace *workspace, const std::string &taskId);

} // namespace quillmere
