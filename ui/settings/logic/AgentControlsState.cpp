#include "ui/settings/logic/AgentControlsState.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"

#include <QPointer>

#include <unistd.h>

namespace quillmere::settings {

std::string_view permissionExplanation(AgentPermission permission)
{
    switch (permission) {
    case AgentPermission::automatic:
        return "The agent reviews permission requests automatically when supported.";
    case AgentPermission::manual:
        return "You review permission requests as they come up.";
    case AgentPermission::fullAccess:
        return "The agent can act outside the working folder without asking for approval.";
    }
    return {};
}

std::string_view installAddress(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "https://docs.anthropic.com/en/docs/claude-code/quickstart";
    case Agent::codex:
        return "https://developers.openai.com/codex/cli";
    case Agent::gemini:
        return "https://github.com/google-gemini/gemini-cli";
    }
    return {};
}

std::optional<Agent> onlyAvailableAgent(const RuntimeStates &runtimes)
{
    std::optional<Agent> found;
    for (const Agent agent : kAllAgents) {
        const auto it = runtimes.find(std::string(json::textOf(agent)));
        if (it == runtimes.end() || !it->second.installed)
            continue;
        if (found)
            return std::nullopt;
        found = agent;
    }
    return found;
}

namespace {

std::optional<std::int64_t> revisionOf(const WorkspaceModel &model)
{
    const auto &workspace = model.store().workspace();
    return workspace ? std::optional(workspace->revision) : std::nullopt;
}

} // namespace

AgentControlsState::AgentControlsState(WorkspaceModel &model, bool settingUpSend, ChooseFolder chooseFolder,
                                       QObject *parent)
    : ActionState(parent), m_model(model), m_settingUpSend(settingUpSend), m_chooseFolder(std::move(chooseFolder)),
      m_revision(revisionOf(model)), m_runsAsRoot(::geteuid() == 0)
{
    connect(&model.store(), &WorkspaceStore::connectionChanged, this, [this] {
        // Also while an action runs: the toggle's own change reloads at once.
        if (m_active)
            load();
    });
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &AgentControlsState::workspaceChanged);
}

std::optional<Agent> AgentControlsState::singleAgent() const
{
    return m_settingUpSend ? onlyAvailableAgent() : std::nullopt;
}

std::optional<Agent> AgentControlsState::installLink() const
{
    if (!m_settings || singleAgent())
        return std::nullopt;
    const auto it = m_runtimes.find(std::string(json::textOf(m_settings->defaultAgent)));
    if (it == m_runtimes.end() || it->second.installed)
        return std::nullopt;
    return m_settings->defaultAgent;
}

bool AgentControlsState::showsGeminiNote() const
{
    return m_settings && !singleAgent() && m_settings->defaultAgent == Agent::gemini;
}

bool AgentControlsState::showsRootNote() const
{
    return m_runsAsRoot && m_settings && m_settings->permissionMode == AgentPermission::fullAccess;
}

bool AgentControlsState::connectionReady() const
{
    const auto &workspace = m_model.store().workspace();
    return workspace && workspace->agentConnectionReady.value_or(false);
}

void AgentControlsState::activate()
{
    m_active = true;
    load();
}

void AgentControlsState::workspaceChanged()
{
    const std::optional<std::int64_t> revision = revisionOf(m_model);
    // The model also replaces the snapshot when only other fields moved.
    if (revision == m_revision)
        return;
    m_revision = revision;
    if (!m_active)
        return;
    // Decided when the task runs, not now: an action may start or end first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!busy())
                load();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AgentControlsState::load()
{
    QPointer<AgentControlsState> self(this);
    WorkspaceModel *model = &m_model;
    try {
        std::optional<AgentSettings> settings = co_await model->send(ops::getAgentSettings());
        if (!self)
            co_return;
        self->setSettings(std::move(settings));
        RuntimeStates runtimes = co_await model->send(ops::agentRuntimeStatus());
        if (!self)
            co_return;
        self->setRuntimes(std::move(runtimes));
        std::optional<Connection> connection = co_await model->send(ops::connectionStatus<std::optional<Connection>>());
        if (self)
            self->setConnection(std::move(connection));
    } catch (...) {
        if (self)
            self->setError(describeFailure(std::current_exception()));
    }
}

void AgentControlsState::save(AgentSettings settings)
{
    runAction([this, settings] { return write(settings); });
}

QCoro::Task<> AgentControlsState::write(AgentSettings settings)
{
    QPointer<AgentControlsState> self(this);
    co_await m_model.send(ops::setAgentSettings(settings));
    if (self)
        self->setSettings(std::move(settings));
}

void AgentControlsState::chooseFolder(AgentSettings settings)
{
    runAction([this, settings] { return chooseFolderAction(settings); });
}

QCoro::Task<> AgentControlsState::chooseFolderAction(AgentSettings settings)
{
    QPointer<AgentControlsState> self(this);
    QString title = QString::fromUtf8(kFolderTitle);
    QString prompt = QString::fromUtf8(kFolderPrompt);
    const std::optional<QString> folder = co_await m_chooseFolder(title, prompt);
    if (!self || !folder)
        co_return;
    settings.workingFolder = folder->toStdString();
    co_await self->write(std::move(settings));
}

void AgentControlsState::setConnectionEnabled(bool enabled)
{
    runAction([this, enabled] { return connectionAction(enabled); });
}

QCoro::Task<> AgentControlsState::connectionAction(bool enabled)
{
    QPointer<AgentControlsState> self(this);
    std::optional<Connection> reply = co_await m_model.store().setConnection(enabled);
    // A null reply hides the toggle until the reload the counter starts.
    if (self)
        self->setConnection(std::move(reply));
}

} // namespace quillmere::settings

#include "moc_AgentControlsState.cpp"
