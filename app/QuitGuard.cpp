#include "app/QuitGuard.h"

#include <algorithm>

namespace quillmere {

int workingAgents(const Workspace &workspace)
{
    return int(std::count_if(workspace.agentRuns.begin(), workspace.agentRuns.end(),
                             [](const AgentRun &run) { return run.isActive(); }));
}

QString workingAgentsWarning(int count)
{
    if (count == 1)
        return QStringLiteral("1 agent is working. Quitting stops it.");
    return QStringLiteral("%1 agents are working. Quitting stops them.").arg(count);
}

} // namespace quillmere
