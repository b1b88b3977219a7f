#pragma once

#include "service/ops/OperationRequest.h"
#include "service/records/Agent.h"
#include "service/records/AgentSetupRecords.h"
#include "service/records/Responses.h"
#include "ui/settings/logic/ConnectionClient.h"
#include "ui/settings/logic/SectionState.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::platform {
class ApplicationLauncher;
class FileRevealer;
} // namespace quillmere::platform

namespace quillmere::settings {

// What the connection setup needs of the desktop. The view gives the
// clipboard and its dialogs; tests give stand-ins.
struct ConnectionSetupDesktop
{
    // Puts plain text on the clipboard, replacing what was there.
    std::function<void(const QString &text)> copy;
    // The same for a text that carries a secret (the HTTP configuration's
    // key): marked so that clipboard managers keep no history of it. Falls
    // back to `copy` when unset.
    std::function<void(const QString &text)> copySecret;
    // A folder chooser with a title and a confirm button's text; none when
    // cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString prompt)> chooseFolder;
    // A save panel with a title and a proposed file name; none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString proposedName)> chooseSaveFile;
    platform::ApplicationLauncher *launcher = nullptr;
    platform::FileRevealer *revealer = nullptr;
};

// The outcome of the last read-only connection test: none, success, or the
// failure's description.
struct TestResult
{
    std::optional<std::string> failure; // none: the test passed
    friend bool operator==(const TestResult &, const TestResult &) = default;
};

// The state and actions behind the agent connection setup: the local MCP
// connection, its test and key, and each client's setup. Every action but
// opening an app and copying a field runs through `run`, which marks the
// state busy; the view disables itself meanwhile, and nothing else keeps two
// actions apart. `changed` follows every real change.
class ConnectionSetupState : public ActionState
{
    Q_OBJECT

public:
    static constexpr const char *kAppNotOpened = "This app could not be opened. Check that it\u2019s installed.";

    ConnectionSetupState(WorkspaceModel &model, ConnectionSetupDesktop desktop, QObject *parent = nullptr);

    Client client() const { return m_client; }
    void setClient(Client client);
    Client terminalClient() const { return m_terminalClient; }
    void setTerminalClient(Client client);
    const std::optional<Connection> &connection() const { return m_connection; }
    const std::vector<SetupField> &fields() const { return m_fields; }
    const std::optional<std::string> &note() const { return m_note; }
    const std::optional<TestResult> &testResult() const { return m_testResult; }
    bool confirmReset() const { return m_confirmReset; }
    void setConfirmReset(bool shown);
    const std::optional<ProjectSetup> &replacement() const { return m_replacement; }

    // Reads the connection, then its setup fields while it runs. Throws.
    QCoro::Task<> reload();
    // The view's load: a reload whose failure lands in `error`. Runs again
    // whenever the model's connection counter changes. Loads may overlap;
    // each stores its replies as they arrive.
    QCoro::Task<> load();

    void toggle(bool enabled);
    void testConnection();
    // The destructive button of the key-reset confirmation.
    void resetKey();
    // "stdio" or "http".
    void configuration(std::string transport);
    void copyTerminalSetup(Client client);
    void saveProject();
    QCoro::Task<> writeProject(ProjectSetup setup);
    // The replacement confirmation's buttons; closing it any other way cancels.
    void confirmReplacement();
    void cancelReplacement();
    void saveExtension();
    QCoro::Task<> openApp(std::string appIdentifier);
    // Whether this computer has an application for the identifier.
    bool canOpenApp(std::string_view appIdentifier) const;
    void copyField(const SetupField &field);

private:
    void run(std::function<QCoro::Task<>()> work);

    QCoro::Task<> toggleWork(bool enabled);
    QCoro::Task<> testWork();
    QCoro::Task<> resetWork();
    QCoro::Task<> copyWork(ops::Call<ValueResponse> request, std::string note, bool secret = false);
    QCoro::Task<> saveProjectWork();
    QCoro::Task<> saveExtensionWork();

    void setConnection(std::optional<Connection> connection) { assign(m_connection, std::move(connection)); }
    void setFields(std::vector<SetupField> fields) { assign(m_fields, std::move(fields)); }
    void setNote(std::optional<std::string> note) { assign(m_note, std::move(note)); }
    void setTestResult(std::optional<TestResult> result) { assign(m_testResult, std::move(result)); }
    void setReplacement(std::optional<ProjectSetup> setup) { assign(m_replacement, std::move(setup)); }

    WorkspaceModel &m_model;
    ConnectionSetupDesktop m_desktop;
    Client m_client = Client::claudeCode;
    Client m_terminalClient = Client::claudeCode;
    std::optional<Connection> m_connection;
    std::vector<SetupField> m_fields;
    std::optional<std::string> m_note;
    std::optional<TestResult> m_testResult;
    bool m_confirmReset = false;
    std::optional<ProjectSetup> m_replacement;
};

} // namespace quillmere::settings
