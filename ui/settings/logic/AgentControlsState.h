#pragma once

#include "service/records/Agent.h"
#include "service/records/RuntimeState.h"
#include "ui/settings/logic/SectionState.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// The explanation shown under the permission picker.
std::string_view permissionExplanation(AgentPermission permission);
// The note under the permission explanation while Quillmere runs as root:
// Claude Code refuses full access to root, so such a run fails at once.
inline constexpr const char *kRootFullAccessNote =
    "Quillmere runs as root, and Claude Code refuses full access to root: a full-access run of Claude Code fails at "
    "once.";
// The page that explains how to install an agent's command-line tool.
std::string_view installAddress(Agent agent);

// The one agent the runtimes report installed; none when none or several
// are. Agents the service did not report never count.
std::optional<Agent> onlyAvailableAgent(const RuntimeStates &runtimes);

// The state and actions behind the agent controls: the global agent
// settings, the agents' runtimes and the local agent connection, all read
// from and written straight back to the service. Every user action runs
// through `run`, which marks the state busy; the view disables itself
// meanwhile. `changed` follows every real change.
class AgentControlsState : public ActionState
{
    Q_OBJECT

public:
    // A folder chooser with a title and a confirm button's text; none when
    // cancelled.
    using ChooseFolder = std::function<QCoro::Task<std::optional<QString>>(QString title, QString prompt)>;

    static constexpr const char *kFolderTitle = "Choose your global Quillmere working folder";
    static constexpr const char *kFolderPrompt = "Use this folder";

    AgentControlsState(WorkspaceModel &model, bool settingUpSend, ChooseFolder chooseFolder, QObject *parent = nullptr);

    bool settingUpSend() const { return m_settingUpSend; }
    const std::optional<AgentSettings> &settings() const { return m_settings; }
    const RuntimeStates &runtimes() const { return m_runtimes; }
    const std::optional<Connection> &connection() const { return m_connection; }

    std::optional<Agent> onlyAvailableAgent() const { return settings::onlyAvailableAgent(m_runtimes); }
    // The agent shown alone in place of the picker: only in the send sheet,
    // when exactly one agent is installed.
    std::optional<Agent> singleAgent() const;
    // The agent whose install link shows: the picker's agent while the
    // service reports its tool missing.
    std::optional<Agent> installLink() const;
    bool showsGeminiNote() const;
    // Whether the note on full access as root shows: full access chosen
    // while the app runs as root.
    bool showsRootNote() const;
    // Whether the app counts as running as root; from the start, whether it
    // does.
    void setRunsAsRoot(bool asRoot) { assign(m_runsAsRoot, asRoot); }
    // Agents can reach the workspace: the pickers and folder buttons work.
    bool connectionReady() const;

    // Loads, and from the first call on follows the model: a changed
    // connection counter reloads, and so does a changed snapshot revision
    // unless an action is running. The view calls it each time it is shown.
    void activate();
    // Reads the settings, the runtimes and the connection, in that order,
    // storing each as it arrives; the first failure lands in `error` and
    // ends the load.
    QCoro::Task<> load();

    void save(AgentSettings settings);
    // Sends the whole value through the model's write path; keeps it on
    // success. Throws.
    QCoro::Task<> write(AgentSettings settings);
    void chooseFolder(AgentSettings settings);
    void setConnectionEnabled(bool enabled);

private:
    QCoro::Task<> chooseFolderAction(AgentSettings settings);
    QCoro::Task<> connectionAction(bool enabled);
    void workspaceChanged();

    void setSettings(std::optional<AgentSettings> settings) { assign(m_settings, std::move(settings)); }
    void setRuntimes(RuntimeStates runtimes) { assign(m_runtimes, std::move(runtimes)); }
    void setConnection(std::optional<Connection> connection) { assign(m_connection, std::move(connection)); }

    WorkspaceModel &m_model;
    const bool m_settingUpSend;
    ChooseFolder m_chooseFolder;
    bool m_active = false;
    std::optional<std::int64_t> m_revision;
    std::optional<AgentSettings> m_settings;
    RuntimeStates m_runtimes;
    std::optional<Connection> m_connection;
    bool m_runsAsRoot;
};

} // namespace quillmere::settings
