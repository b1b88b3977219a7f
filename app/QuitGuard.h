#pragma once

#include "service/records/Workspace.h"

#include <QString>

namespace quillmere {

// How many agents a quit would stop: the runs of the workspace that are
// queued, starting, working or waiting for an answer.
int workingAgents(const Workspace &workspace);

// What the quit confirmation says: "N agents are working. Quitting stops them."
QString workingAgentsWarning(int count);

} // namespace quillmere
