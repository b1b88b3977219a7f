#pragma once

// The runner's reach into the goal of a Codex thread: an objective Codex
// keeps pursuing across turns until it is complete or paused.

#include "service/records/AgentTools.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::workspace {

struct CodexGoalChange
{
    std::string action; // "start", "pause" or "resume"
    std::string objective;                   // "start" only
    std::optional<std::int64_t> tokenBudget; // "start" only
};

class CodexGoals
{
public:
    virtual ~CodexGoals() = default;
    // The thread's goal; none when it has none. Its `version` changes with
    // every change of the goal.
    virtual std::optional<codex_goal::Goal> getGoal(const std::string &threadId) = 0;
    // Asks Codex for the change: the goal once Codex has confirmed it, none
    // while it has not (a later getGoal shows it).
    virtual std::optional<codex_goal::Goal> setGoal(const std::string &threadId, const CodexGoalChange &change) = 0;
};

} // namespace quillmere::workspace
