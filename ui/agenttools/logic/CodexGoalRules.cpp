#include "ui/agenttools/logic/CodexGoalRules.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <limits>
#include <vector>

namespace quillmere::agenttools {

namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

const AgentRun *codexRun(const Workspace *workspace, const std::string &taskId)
{
    if (!workspace)
        return nullptr;
    const AgentRun *run = nullptr;
    if (const auto assigned = workspace->agentAssignments.find(taskId); assigned != workspace->agentAssignments.end())
        for (const AgentRun &r : workspace->agentRuns)
            if (r.id == assigned->second) {
                run = &r;
                break;
            }
    if (!run)
        for (const AgentRun &r : workspace->agentRuns)
            if (r.taskId == taskId) {
                run = &r;
                break;
            }
    return run && run->agent == Agent::codex ? run : nullptr;
}

bool canChangeGoal(const Workspace *workspace, const std::string &taskId)
{
    if (!workspace || workspace->agentConnectionReady != true)
        return false;
    const WorkItem *task = nullptr;
    for (const WorkItem &t : workspace->tasks)
        if (t.id == taskId) {
            task = &t;
            break;
        }
    if (!task || task->status != WorkStatus::working || task->archivedAt)
        return false;
    const AgentRun *run = codexRun(workspace, taskId);
    const auto assigned = workspace->agentAssignments.find(taskId);
    const std::optional<std::string> assignment =
        assigned == workspace->agentAssignments.end() ? std::nullopt : std::optional(assigned->second);
    const std::optional<std::string> runId = run ? std::optional(run->id) : std::nullopt;
    if (assignment != runId)
        return false;
    return !run || !run->stopRequestedAt;
}

std::optional<std::int64_t> budgetValue(const QString &budget)
{
    const QString text = budget.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    // Accumulated towards the negative side, which holds the whole range.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

bool validBudget(const QString &budget)
{
    if (budget.trimmed().isEmpty())
        return true;
    const auto value = budgetValue(budget);
    return value && *value >= kMinimumBudget && *value <= kMaximumBudget;
}

bool validObjective(const QString &objective)
{
    return !objective.trimmed().isEmpty() && objective.size() <= kObjectiveLimit;
}

QString goalLabel(const std::string &status)
{
    static const struct
    {
        const char *status;
        const char *label;
    } labels[] = {{"active", "Active"},
                  {"paused", "Paused"},
                  {"blocked", "Blocked"},
                  {"budgetLimited", "Token budget reached"},
                  {"usageLimited", "Provider usage limit reached"},
                  {"complete", "Complete"}};
    for (const auto &l : labels)
        if (status == l.status)
            return QString::fromLatin1(l.label);
    return QStringLiteral("Unavailable");
}

GoalAction goalActionFor(const std::string &status)
{
    if (status == "active")
        return GoalAction::pause;
    if (status == "paused" || status == "blocked")
        return GoalAction::resume;
    return GoalAction::none;
}

QString shortDuration(std::int64_t seconds, const QLocale &locale)
{
    if (seconds <= 0)
        return {};
    const std::int64_t parts[] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    measures.reserve(3);
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == 0)
            continue;
        icu::MeasureUnit *unit = i == 0   ? icu::MeasureUnit::createHour(status)
                                 : i == 1 ? icu::MeasureUnit::createMinute(status)
                                          : icu::MeasureUnit::createSecond(status);
        // The measure owns its unit.
        measures.emplace_back(icu::Formattable(double(parts[i])), unit, status);
    }
    icu::MeasureFormat format(icu::Locale(locale.name().toStdString().c_str()), UMEASFMT_WIDTH_SHORT, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return {};
    return fromIcu(text);
}

GoalUsage goalUsage(const codex_goal::Goal &goal, const QLocale &locale)
{
    GoalUsage usage;
    if (goal.tokensUsed) {
        const QString used = locale.toString(qlonglong(*goal.tokensUsed));
        usage.tokens = goal.tokenBudget
                           ? used + QStringLiteral(" of ") + locale.toString(qlonglong(*goal.tokenBudget))
                                 + QStringLiteral(" tokens")
                           : used + QStringLiteral(" tokens used");
    }
    if (goal.timeUsedSeconds)
        usage.time = shortDuration(*goal.timeUsedSeconds, locale);
    return usage;
}

} // namespace quillmere::agenttools
