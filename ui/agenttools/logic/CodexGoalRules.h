#pragma once

#include "service/records/AgentTools.h"
#include "service/records/Workspace.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::agenttools {

// The task's Codex run: the assigned run when the snapshot holds it, else the
// task's first run; none unless that run is Codex's. An assigned run of
// another agent gives none even beside an older Codex run.
const AgentRun *codexRun(const Workspace *workspace, const std::string &taskId);
// Whether the goal may be started, paused or resumed now: the agent
// connection is ready, the task is in progress and not archived, the Codex
// run is the assigned one (both absent counts) and no stop was asked for.
bool canChangeGoal(const Workspace *workspace, const std::string &taskId);

// The budget as typed, trimmed: an optional sign and ASCII digits in the
// signed 64-bit range; anything else (grouping, inner spaces, a point, a
// sign alone, empty) is none.
std::optional<std::int64_t> budgetValue(const QString &budget);
// Blank (no budget), or 1,000 to 10,000,000 tokens.
bool validBudget(const QString &budget);
// Not blank, and at most 2,500 UTF-16 units as typed.
bool validObjective(const QString &objective);

inline constexpr std::int64_t kMinimumBudget = 1'000;
inline constexpr std::int64_t kMaximumBudget = 10'000'000;
inline constexpr qsizetype kObjectiveLimit = 2'500;

// The goal's status as shown; unknown statuses (and other capitalisations)
// read "Unavailable".
QString goalLabel(const std::string &status);
// The change a status offers.
enum class GoalAction { none, pause, resume };
GoalAction goalActionFor(const std::string &status);

// The usage line's two texts, each empty when it is left out: the tokens
// used (of the budget), and the time used in short units with zero units
// left out.
struct GoalUsage
{
    QString tokens;
    QString time;

    friend bool operator==(const GoalUsage &, const GoalUsage &) = default;
};
GoalUsage goalUsage(const codex_goal::Goal &goal, const QLocale &locale = QLocale());
QString shortDuration(std::int64_t seconds, const QLocale &locale = QLocale());

} // namespace quillmere::agenttools
