#include "ui/settings/logic/AgentLimitsState.h"

#include "model/WorkspaceModel.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/ops/Operations.h"

#include <QPointer>

#include <unicode/dtptngen.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace quillmere::settings {

namespace {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toStdString().c_str());
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString remainingText(double remaining, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                                        .unit(icu::MeasureUnit::getPercent())
                                        .precision(icu::number::Precision::minMaxFraction(0, 1))
                                        .formatDouble(remaining, status)
                                        .toString(status);
    const QString percent = U_SUCCESS(status) ? fromIcu(text) : QString::number(remaining) + QLatin1Char('%');
    return percent + QStringLiteral(" remaining");
}

std::optional<QString> resetText(const std::string &resetsAt, const QLocale &locale)
{
    const auto moment = pairwell::TaskCreationOrder::date(resetsAt);
    if (!moment)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status))
        return std::nullopt;
    // Weekday, hour in the locale's 12- or 24-hour clock, minutes.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEjmm"), status);
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text;
    format.format(UDate(moment->time_since_epoch().count()), text);
    return QStringLiteral("Resets ") + fromIcu(text);
}

std::string_view noWindowsText(Agent agent)
{
    if (agent == Agent::claude)
        return "Available after Claude reports a limit during a run.";
    return "Unavailable";
}

AgentLimitsState::AgentLimitsState(WorkspaceModel &model, QObject *parent) : SectionState(parent), m_model(model) {}

std::vector<AgentUsageWindow> AgentLimitsState::windows(Agent agent) const
{
    if (!m_report)
        return {};
    const auto found = m_report->providers.find(std::string(json::textOf(agent)));
    return found == m_report->providers.end() ? std::vector<AgentUsageWindow>{} : found->second;
}

QCoro::Task<> AgentLimitsState::refresh()
{
    if (m_loading)
        co_return;
    QPointer<AgentLimitsState> self(this);
    assign(m_loading, true);
    std::optional<AgentUsageReport> report;
    try {
        report = co_await m_model.send(ops::agentLimits());
    } catch (...) {
        report.reset(); // the popover says nothing of a failure: the rows fall back to their no-window texts
    }
    if (!self)
        co_return;
    self->assign(self->m_report, std::move(report));
    self->assign(self->m_loading, false);
}

} // namespace quillmere::settings

#include "moc_AgentLimitsState.cpp"
