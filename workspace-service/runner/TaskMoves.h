#pragma once

#include <string>

namespace quillmere::workspace {

struct RunContext;

// A task still waiting in "Sent to agent" moves to "In progress": the agent
// took it up, or finished a turn on it. A task somewhere else stays where the
// user or the agent (through its tools) put it.
void moveTaskToWork(RunContext &context, const std::string &taskId, const std::string &agentTitle);

} // namespace quillmere::workspace
