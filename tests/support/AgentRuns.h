#pragma once

// Agent runs as tests set them up: a run with only what the test names, and
// a workspace where it is the one at work on its task.

#include "service/records/AgentRun.h"
#include "service/records/Workspace.h"

#include <string>
#include <utility>

namespace quillmere::test {

// A run of `agent` on task `taskId`, in `state`; every other field empty.
inline AgentRun agentRun(std::string id, std::string taskId, std::string state, Agent agent = Agent::claude)
{
    AgentRun run;
    run.id = std::move(id);
    run.taskId = std::move(taskId);
    run.agent = agent;
    run.state = std::move(state);
    return run;
}

// Makes `run` the workspace's only run, assigned to its task; the stored
// run, for what else the test gives it.
inline AgentRun &assignRun(Workspace &w, AgentRun run)
{
    w.agentAssignments = {{run.taskId, run.id}};
    w.agentRuns = {std::move(run)};
    return w.agentRuns.front();
}

} // namespace quillmere::test
