#pragma once

#include "service/records/Agent.h"
#include "service/records/SettingsRecords.h"
#include "ui/settings/logic/SectionState.h"

#include <QLocale>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// "42% remaining", "42.5% remaining": the locale's percent, with one
// fraction digit only where the value has one.
QString remainingText(double remaining, const QLocale &locale = QLocale());
// "Resets Tue 3:45 PM" in the locale's own clock and the local time zone;
// none when `resetsAt` is not an ISO 8601 time.
std::optional<QString> resetText(const std::string &resetsAt, const QLocale &locale = QLocale());

// The agents of the limits popover, always in this order.
inline constexpr std::array<Agent, 3> kLimitAgents{Agent::claude, Agent::codex, Agent::gemini};
// What the popover shows under an agent without windows.
std::string_view noWindowsText(Agent agent);

// The subscription limits as the service last learned them. One request at
// a time; any failure, a null reply included, drops the report quietly.
class AgentLimitsState : public SectionState
{
    Q_OBJECT

public:
    explicit AgentLimitsState(WorkspaceModel &model, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<AgentUsageReport> &report() const { return m_report; }
    // The agent's windows in the order received; empty without a report.
    std::vector<AgentUsageWindow> windows(Agent agent) const;

    QCoro::Task<> refresh();

private:
    WorkspaceModel &m_model;
    bool m_loading = false;
    std::optional<AgentUsageReport> m_report;
};

} // namespace quillmere::settings
