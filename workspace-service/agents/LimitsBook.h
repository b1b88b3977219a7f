#pragma once

#include "service/records/Agent.h"
#include "workspace-service/agents/RunSignal.h"

#include <map>
#include <vector>

namespace quillmere::agents {

// The usage windows the agents reported during runs, newest figures per
// window: the reply of "native_agent_limits",
// {"providers": {agent: [{label, remaining, resetsAt?}]}}. Empty until an
// agent reports, which is not an error.
class LimitsBook
{
public:
    void record(Agent agent, const LimitsSignal &signal);
    Json report() const;

private:
    std::map<Agent, std::vector<LimitWindow>> m_windows; // per agent, in the order first seen
};

} // namespace quillmere::agents
