#pragma once

// The fake agent's Codex goals: what the runner reads and sets on a thread.
// A change is never confirmed in its own answer (Codex confirms later): it
// shows in the next read, with a new version.

#include "workspace-service/CodexGoals.h"

#include <map>
#include <string>

namespace quillmere::test {

class FakeCodexGoals : public workspace::CodexGoals
{
public:
    std::optional<codex_goal::Goal> getGoal(const AgentRun &run) override
    {
        const std::string threadId = run.threadId.value_or("");
        ++reads;
        const auto it = m_goals.find(threadId);
        if (it == m_goals.end())
            return std::nullopt;
        return it->second;
    }

    std::optional<codex_goal::Goal> setGoal(const AgentRun &run, const workspace::CodexGoalChange &change) override
    {
        const std::string threadId = run.threadId.value_or("");
        ++changes;
        codex_goal::Goal goal = m_goals.count(threadId) ? m_goals[threadId]
                                                         : codex_goal::Goal{.objective = change.objective,
                                                                            .status = "active",
                                                                            .tokenBudget = change.tokenBudget,
                                                                            .tokensUsed = 0,
                                                                            .timeUsedSeconds = 0,
                                                                            .version = {}};
        if (change.action == "pause")
            goal.status = "paused";
        else if (change.action == "resume")
            goal.status = "active";
        goal.version = "v" + std::to_string(++m_versions);
        m_goals[threadId] = goal;
        return std::nullopt;
    }

    int reads = 0;
    int changes = 0;

private:
    std::map<std::string, codex_goal::Goal> m_goals;
    int m_versions = 0;
};

} // namespace quillmere::test
