#pragma once

#include "service/records/AgentRun.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmere::task::inspector {

// One line of the plan as the inspector shows it.
struct PlanLine
{
    enum class Kind { done, open, bullet, text, heading };
    Kind kind = Kind::text;
    QString text;

    friend bool operator==(const PlanLine &, const PlanLine &) = default;
};

inline constexpr std::size_t kShownPlanLines = 20;

// The first twenty non-empty lines of the plan, each by its first match:
// "- [x] " done, "- [ ] " open, "- " bullet, "#…" heading, else text.
std::vector<PlanLine> planLines(const std::string &markdown);
// "Create plan" without any plan text, "Open plan" with some (line feeds too).
QString planButtonTitle(const std::optional<std::string> &plan);

// One label–value row of the run block.
struct DetailRow
{
    QString label;
    QString value;
    QString toolTip;

    friend bool operator==(const DetailRow &, const DetailRow &) = default;
};

// The run's rows after "State": agent, effort, start time, usage.
std::vector<DetailRow> runRows(const AgentRun &run, const QLocale &locale = QLocale());
// The usage caption for a scope, or none without usage.
std::optional<QString> usageCaption(const AgentRun &run);
// "Extra high" for "xhigh", else each hyphen a space and each word capitalised.
QString effortText(const std::string &effort);
// US dollars in the locale's currency format; a cost above 0 and below one
// cent reads "< " and the amount of one cent.
QString costText(double usd, const QLocale &locale = QLocale());
// Recover, git actions and the folder button: a task workspace, not active.
bool offersWorkspaceActions(const AgentRun &run);

} // namespace quillmere::task::inspector
