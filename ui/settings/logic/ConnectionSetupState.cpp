#include "ui/settings/logic/ConnectionSetupState.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/ApplicationLauncher.h"
#include "platform/apps/FileRevealer.h"
#include "service/ServiceFailure.h"
#include "service/records/Responses.h"

#include <QPointer>

namespace quillmere::settings {

ConnectionSetupState::ConnectionSetupState(WorkspaceModel &model, ConnectionSetupDesktop desktop, QObject *parent)
    : ActionState(parent), m_model(model), m_desktop(std::move(desktop))
{
    // Switching the connection here or a reconnected service: read it again.
    connect(&model.store(), &WorkspaceStore::connectionChanged, this, &ConnectionSetupState::load);
}

void ConnectionSetupState::setClient(Client client)
{
    assign(m_client, client);
}

void ConnectionSetupState::setTerminalClient(Client client)
{
    assign(m_terminalClient, client);
}

void ConnectionSetupState::setConfirmReset(bool shown)
{
    assign(m_confirmReset, shown);
}

void ConnectionSetupState::run(std::function<QCoro::Task<>()> work)
{
    // Cleared first: an action may set its note before its first wait.
    setNote(std::nullopt);
    runAction(std::move(work));
}

QCoro::Task<> ConnectionSetupState::reload()
{
    QPointer<ConnectionSetupState> self(this);
    WorkspaceModel *model = &m_model;
    setTestResult(std::nullopt);
    const Connection connection = co_await model->send(ops::connectionStatus());
    if (!self)
        co_return;
    self->setConnection(connection);
    if (!connection.running) {
        self->setFields({});
        co_return;
    }
    std::vector<SetupField> fields = co_await model->send(ops::agentSetupFields());
    if (self)
        self->setFields(std::move(fields));
}

QCoro::Task<> ConnectionSetupState::load()
{
    QPointer<ConnectionSetupState> self(this);
    try {
        co_await reload();
    } catch (...) {
        if (self)
            self->setError(describeFailure(std::current_exception()));
    }
}

void ConnectionSetupState::toggle(bool enabled)
{
    run([this, enabled] { return toggleWork(enabled); });
}

QCoro::Task<> ConnectionSetupState::toggleWork(bool enabled)
{
    QPointer<ConnectionSetupState> self(this);
    std::optional<Connection> reply = co_await m_model.store().setConnection(enabled);
    // A null reply empties the state until the reload the counter starts.
    if (self)
        self->setConnection(std::move(reply));
}

void ConnectionSetupState::testConnection()
{
    setTestResult(std::nullopt);
    run([this] { return testWork(); });
}

QCoro::Task<> ConnectionSetupState::testWork()
{
    QPointer<ConnectionSetupState> self(this);
    TestResult result;
    try {
        co_await m_model.send(ops::testConnection());
    } catch (...) {
        // A failed test is its result, not the view's error.
        result.failure = describeFailure(std::current_exception());
    }
    if (self)
        self->setTestResult(std::move(result));
}

void ConnectionSetupState::resetKey()
{
    run([this] { return resetWork(); });
}

QCoro::Task<> ConnectionSetupState::resetWork()
{
    QPointer<ConnectionSetupState> self(this);
    std::optional<Connection> reply = co_await m_model.send(ops::resetConnectionKey());
    if (!self)
        co_return;
    self->setConnection(std::move(reply));
    // A failed reload keeps the reset's reply and shows no note.
    co_await self->reload();
    if (self)
        self->setNote("Connection key reset. Refresh any direct HTTP configuration.");
}

void ConnectionSetupState::configuration(std::string transport)
{
    run([this, transport = std::move(transport)] {
        return copyWork(ops::clientConfiguration(transport), "Configuration copied.", transport == "http");
    });
}

void ConnectionSetupState::copyTerminalSetup(Client client)
{
    run([this, client] {
        return copyWork(ops::copyTerminalSetup(std::string(json::textOf(client))), "Terminal command copied.");
    });
}

QCoro::Task<> ConnectionSetupState::copyWork(ops::Call<ValueResponse> request, std::string note, bool secret)
{
    QPointer<ConnectionSetupState> self(this);
    const ValueResponse reply = co_await m_model.send(std::move(request));
    if (!self)
        co_return;
    const auto &copy = secret && self->m_desktop.copySecret ? self->m_desktop.copySecret : self->m_desktop.copy;
    copy(QString::fromStdString(reply.value));
    self->setNote(std::move(note));
}

void ConnectionSetupState::saveProject()
{
    run([this] { return saveProjectWork(); });
}

QCoro::Task<> ConnectionSetupState::saveProjectWork()
{
    QPointer<ConnectionSetupState> self(this);
    WorkspaceModel *model = &m_model;
    QString title = QStringLiteral("Choose your Claude working folder");
    QString prompt = QStringLiteral("Save project connection");
    const std::optional<QString> folder = co_await m_desktop.chooseFolder(title, prompt);
    if (!self || !folder)
        co_return;
    ProjectSetup setup = co_await model->send(ops::prepareProject(folder->toStdString()));
    if (!self)
        co_return;
    if (setup.replacing) {
        self->setReplacement(std::move(setup));
        co_return;
    }
    co_await self->writeProject(std::move(setup));
}

QCoro::Task<> ConnectionSetupState::writeProject(ProjectSetup setup)
{
    QPointer<ConnectionSetupState> self(this);
    co_await m_model.send(ops::writeProject(setup.id));
    if (self)
        self->setNote("Project connection saved.");
}

void ConnectionSetupState::confirmReplacement()
{
    if (!m_replacement)
        return;
    ProjectSetup setup = std::move(*m_replacement);
    setReplacement(std::nullopt);
    run([this, setup = std::move(setup)] { return writeProject(setup); });
}

void ConnectionSetupState::cancelReplacement()
{
    setReplacement(std::nullopt);
}

void ConnectionSetupState::saveExtension()
{
    run([this] { return saveExtensionWork(); });
}

QCoro::Task<> ConnectionSetupState::saveExtensionWork()
{
    QPointer<ConnectionSetupState> self(this);
    QString title = QStringLiteral("Save Claude Desktop extension");
    QString name = QStringLiteral("Quillmere.mcpb");
    const std::optional<QString> file = co_await m_desktop.chooseSaveFile(title, name);
    if (!self || !file)
        co_return;
    const PathResponse reply = co_await m_model.send(ops::saveExtension(file->toStdString()));
    if (!self)
        co_return;
    self->setNote("Extension saved.");
    // The service may have adjusted the name: show the file it wrote.
    if (self->m_desktop.revealer)
        self->m_desktop.revealer->reveal(QString::fromStdString(reply.path));
}

QCoro::Task<> ConnectionSetupState::openApp(std::string appIdentifier)
{
    QPointer<ConnectionSetupState> self(this);
    // Only an installed app is offered, and only with a launcher.
    if (!m_desktop.launcher)
        co_return;
    const platform::LaunchOutcome outcome = co_await m_desktop.launcher->open(QString::fromStdString(appIdentifier));
    if (!self)
        co_return;
    using Kind = platform::LaunchOutcome::Kind;
    if (outcome.kind == Kind::notInstalled)
        self->setError(kAppNotOpened);
    else if (outcome.kind == Kind::failed)
        self->setError(outcome.description.toStdString());
}

bool ConnectionSetupState::canOpenApp(std::string_view appIdentifier) const
{
    return m_desktop.launcher
           && m_desktop.launcher->isInstalled(QString::fromUtf8(appIdentifier.data(), qsizetype(appIdentifier.size())));
}

void ConnectionSetupState::copyField(const SetupField &field)
{
    m_desktop.copy(QString::fromStdString(field.value));
    setNote("Copied " + field.label + ".");
}

} // namespace quillmere::settings

#include "moc_ConnectionSetupState.cpp"
