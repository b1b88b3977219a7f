#pragma once

// The runner's reach into the goal of a Codex thread: an objective Codex
// keeps pursuing across turns until it is complete or paused.

#include "service/records/AgentRun.h"
#include "service/records/AgentTools.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::workspace {

struct CodexGoalChange
{
    std::string action; // "start", "pause" or "resume"
    std::string objective;                   // "start" only
    std::optional<std::int64_t> tokenBudget; // "start" only
};

class RunSupervisor;

class CodexGoals
{
public:
    virtual ~CodexGoals() = default;
    // Whether the installed Codex keeps goals at all.
    virtual bool available() { return true; }
    // The goal of the Codex run's thread; none when it has none. Its
    // `version` changes with every change of the goal.
    virtual std::optional<codex_goal::Goal> getGoal(const AgentRun &run) = 0;
    // Asks Codex for the change: the goal once Codex has confirmed it, none
    // while it has not (a later getGoal shows it).
    virtual std::optional<codex_goal::Goal> setGoal(const AgentRun &run, const CodexGoalChange &change) = 0;
};

// Goals through the runner's app-server connection of the thread, for a
// Codex that says at its handshake that it keeps goals. While a turn runs,
// through the run's own process: Codex answers later there, so a read shows
// the goal as Codex last told it and asks again. Between turns (and after
// the service restarted), through a goal session the runner opens for the
// thread, which answers at once.
class RunnerCodexGoals final : public CodexGoals
{
public:
    explicit RunnerCodexGoals(std::function<RunSupervisor *()> runs) : m_runs(std::move(runs)) {}

    bool available() override;
    std::optional<codex_goal::Goal> getGoal(const AgentRun &run) override;
    std::optional<codex_goal::Goal> setGoal(const AgentRun &run, const CodexGoalChange &change) override;

private:
    std::function<RunSupervisor *()> m_runs;
};

} // namespace quillmere::workspace
