#include "service/records/TaskRun.h"

#include <algorithm>

namespace quillmere {

const AgentRun *latestRun(const Workspace *workspace, const std::string &taskId)
{
    if (!workspace)
        return nullptr;
    const auto &runs = workspace->agentRuns;
    if (const auto it = workspace->agentAssignments.find(taskId); it != workspace->agentAssignments.end()) {
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const AgentRun &r) { return r.id == it->second; });
        if (run != runs.end())
            return &*run;
    }
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const AgentRun &r) { return r.taskId == taskId; });
    return run == runs.end() ? nullptr : &*run;
}

} // namespace quillmere
