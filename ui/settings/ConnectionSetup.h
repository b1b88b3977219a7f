#pragma once

#include "ui/settings/ClientSetupPage.h"
#include "ui/settings/logic/ConnectionSetupState.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>

namespace quillmere::theme {

template <class T> class BoardDropdown;

} // namespace quillmere::theme

namespace quillmere::settings {
class AgentSkillSection;
class CodexSetupPage;
} // namespace quillmere::settings

namespace quillmere::sheets {
class DisclosureButton;
} // namespace quillmere::sheets

namespace quillmere::theme {
class GlassToggle;
} // namespace quillmere::theme

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::settings {

class SymbolText;

// The agent connection setup: switches the local MCP connection, tests it,
// and explains how each agent client connects to it. Loads when first shown
// and whenever the model's connection counter changes.
class ConnectionSetup : public QWidget
{
    Q_OBJECT

public:
    using Client = quillmere::settings::Client;

    // The clipboard and file dialogs `desktop` leaves empty are the
    // toolkit's. Its launcher and file manager are the application's
    // (handed in through the window) or a test's; without them no app is
    // offered and nothing is shown in Files.
    ConnectionSetup(quillmere::WorkspaceModel &model, bool showsTitle = true,
                    quillmere::settings::ConnectionSetupDesktop desktop = {}, QWidget *parent = nullptr);

    quillmere::settings::ConnectionSetupState &state() const { return *m_state; }

    theme::GlassToggle *enableToggle() const { return m_toggle; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *clientButton(Client client) const { return m_clientButtons.at(client); }
    // The instructions card's page for a client.
    QWidget *instructions(Client client) const { return m_pages.at(client); }
    QWidget *fieldRow(const std::string &id) const;
    AgentSkillSection *skillSection() const { return m_skills; }
    sheets::DisclosureButton *advancedToggle() const { return m_advancedToggle; }
    QWidget *advanced() const { return m_advanced; }
    theme::BoardDropdown<Client> *terminalDropdown() const { return m_terminal; }
    QProgressBar *progress() const { return m_progress; }
    QWidget *runningBlock() const { return m_running; }
    QWidget *testResultLine() const { return m_testResult; }
    theme::RoleLabel *errorLine() const { return m_error; }
    theme::RoleLabel *noteLine() const { return m_note; }
    QMessageBox *resetAlert() const { return m_resetAlert; }
    QMessageBox *replacementAlert() const { return m_replacementAlert; }

    // The clipboard took a copy: the button that asked for it says so.
    void copied();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeToggleRow();
    QWidget *makeRunningBlock();
    QWidget *makeClientRow();
    QWidget *makeInstructions();
    QWidget *makeAdvanced();
    QPushButton *brandButton(quillmere::Agent agent, const QString &title, QWidget *parent);
    void openApp(std::string_view identifier);

    void refreshView();
    void updateSkillSection(bool running);
    void updateIcons();
    void showResetAlert();
    void showReplacementAlert();

    quillmere::WorkspaceModel &m_model;
    quillmere::settings::ConnectionSetupDesktop m_desktop;
    quillmere::settings::ConnectionSetupState *m_state;
    bool m_loaded = false;

    theme::GlassToggle *m_toggle = nullptr;
    QPushButton *m_test = nullptr;
    SymbolText *m_testPassed = nullptr;
    SymbolText *m_testFailed = nullptr;
    theme::RoleLabel *m_testHint = nullptr;
    QWidget *m_testResult = nullptr;
    QWidget *m_toggleRow = nullptr;
    QWidget *m_running = nullptr;
    std::map<Client, QPushButton *> m_clientButtons;
    std::map<Client, ClientSetupPage *> m_pages;
    CodexSetupPage *m_codex = nullptr;
    std::vector<std::pair<QPushButton *, quillmere::Agent>> m_brandButtons;
    QWidget *m_skillsSlot = nullptr;
    AgentSkillSection *m_skills = nullptr;
    sheets::DisclosureButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    theme::BoardDropdown<Client> *m_terminal = nullptr;
    theme::RoleLabel *m_endpoint = nullptr;
    theme::RoleLabel *m_connectionError = nullptr;
    QProgressBar *m_progress = nullptr;
    theme::RoleLabel *m_error = nullptr;
    theme::RoleLabel *m_note = nullptr;
    QPointer<QMessageBox> m_resetAlert;
    QPointer<QMessageBox> m_replacementAlert;
    QPointer<QPushButton> m_copying;
};

} // namespace quillmere::settings
