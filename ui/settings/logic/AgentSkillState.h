#pragma once

#include "service/records/Agent.h"
#include "ui/settings/logic/SectionState.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::platform {
class FileRevealer;
} // namespace quillmere::platform

namespace quillmere::settings {

inline constexpr std::string_view kSkillId = "quillmere-mcp";

// One agent that answered the last status read.
struct SkillRow
{
    std::string id;
    std::string title;
    Agent brand = Agent::claude;
    bool present = false;
    // The service's folder label, "/" and the skill id; may begin with "~".
    std::string path;

    friend bool operator==(const SkillRow &, const SkillRow &) = default;
};

struct SkillAgent
{
    std::string_view id;
    std::string_view title;
    Agent brand;
};

inline constexpr std::array<SkillAgent, 3> kSkillAgents{{
    {"claude-code", "Claude Code", Agent::claude},
    {"codex", "Codex", Agent::codex},
    {"gemini", "Gemini CLI", Agent::gemini},
}};

// The row's path as shown: Codex and Gemini CLI read one skill folder, and
// their rows say so.
std::string pathLabel(const SkillRow &row);

// The folder revealed by "Show in Files": the first installed row's path
// with a leading "~" as the home folder, else Claude Code's skill folder.
QString revealPath(const std::vector<SkillRow> &rows, const QString &home);

// The agent skill's install state per agent, and its install action. Each
// refresh reads every agent in turn and replaces the rows at its end, so of
// overlapping refreshes the last to end wins; one install runs at a time.
class AgentSkillState : public SectionState
{
    Q_OBJECT

public:
    static constexpr const char *kInstallFailed = "Could not install the skill.";

    // Without `revealer` (not owned), "Show in Files" shows nothing.
    AgentSkillState(WorkspaceModel &model, platform::FileRevealer *revealer, QObject *parent = nullptr);

    const std::vector<SkillRow> &rows() const { return m_rows; }
    // The agent whose install runs.
    const std::optional<std::string> &busy() const { return m_busy; }
    const std::map<std::string, std::string> &failures() const { return m_failures; }
    bool installedThisSession() const { return m_installedThisSession; }

    // Never throws and reports nothing: an agent whose status cannot be read
    // has no row.
    QCoro::Task<> refresh();
    QCoro::Task<> install(std::string agentId);
    void showInFiles();

private:
    void setBusy(const std::optional<std::string> &agentId);
    WorkspaceModel &m_model;
    platform::FileRevealer *m_revealer;
    std::vector<SkillRow> m_rows;
    std::optional<std::string> m_busy;
    std::map<std::string, std::string> m_failures;
    bool m_installedThisSession = false;
};

} // namespace quillmere::settings
