#include "ui/settings/ConnectionSetup.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/AgentSkillSection.h"
#include "ui/settings/ClaudeCodeSetupPage.h"
#include "ui/settings/ClaudeSetupPage.h"
#include "ui/settings/CodexSetupPage.h"
#include "ui/settings/GeminiSetupPage.h"
#include "ui/settings/SettingsControls.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/CopiedFeedback.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/SecretClipboard.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;
namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;
using namespace quillmere::settings::setup;

namespace {

ConnectionSetupDesktop completed(ConnectionSetupDesktop desktop, ConnectionSetup *view)
{
    if (!desktop.copy)
        desktop.copy = [](const QString &text) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
    if (!desktop.copySecret)
        desktop.copySecret = [](const QString &text) { quillmere::theme::copySecret(text); };
    if (!desktop.chooseFolder)
        desktop.chooseFolder = [view](QString title, QString prompt) {
            return chooseDirectory(view, FilePurpose::agentFolder, std::move(title), std::move(prompt));
        };
    if (!desktop.chooseSaveFile)
        desktop.chooseSaveFile = [view](QString title, QString name) {
            return chooseSaveFile(view, FilePurpose::connectionFiles, std::move(title), std::move(name));
        };
    // Some copies wait for the service: the button hears of it once the text is there.
    for (auto *put : {&desktop.copy, &desktop.copySecret})
        *put = [put = *put, view = QPointer<ConnectionSetup>(view)](const QString &text) {
            put(text);
            if (view)
                view->copied();
        };
    return desktop;
}

} // namespace

ConnectionSetup::ConnectionSetup(WorkspaceModel &model, bool showsTitle, ConnectionSetupDesktop desktop,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_desktop(completed(std::move(desktop), this)),
      m_state(new ConnectionSetupState(model, m_desktop, this))
{
    setObjectName(QStringLiteral("connectionSetup"));
    auto *column = columnOf(this, 11);
    if (showsTitle) {
        auto *heading = new RoleLabel(QStringLiteral("Agent connection"), TextStyle::lead, RoleLabel::Role::text, this,
                                      QFont::DemiBold);
        heading->setObjectName(QStringLiteral("connectionHeading"));
        heading->setAccessibleName(heading->text());
        column->addWidget(heading);
    }
    // Agents reach Quillmere only while it runs: where closing quits, say so.
    column->addWidget(closingCaption(
        m_model.window(),
        QStringLiteral("Connect an agent to your local boards and tasks. Quillmere stays available when you close its "
                       "window."),
        QStringLiteral("Connect an agent to your local boards and tasks. Quillmere quits when you close its window: "
                       "this desktop has no status area to keep it in."),
        TextStyle::callout, this));
    m_toggleRow = makeToggleRow();
    column->addWidget(m_toggleRow);
    m_testResult = new QWidget(this);
    auto *testColumn = columnOf(m_testResult, 4);
    m_testPassed = new SymbolText(QStringLiteral("checkmark.circle.fill"),
                                  QStringLiteral("Quillmere answered the local read-only test."), RoleLabel::Role::text,
                                  TextStyle::caption, m_testResult);
    m_testPassed->setObjectName(QStringLiteral("testPassed"));
    testColumn->addWidget(m_testPassed);
    m_testFailed = new SymbolText(QStringLiteral("exclamationmark.circle"), QString(), RoleLabel::Role::danger,
                                  TextStyle::caption, m_testResult);
    m_testFailed->setObjectName(QStringLiteral("testFailed"));
    testColumn->addWidget(m_testFailed);
    m_testHint = selectable(
        new RoleLabel(QStringLiteral("In your connected client, try \u201CList my Quillmere projects.\u201D"),
                      TextStyle::callout, RoleLabel::Role::text, m_testResult));
    testColumn->addWidget(m_testHint);
    column->addWidget(m_testResult);
    m_running = makeRunningBlock();
    column->addWidget(m_running);
    m_connectionError = selectable(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this));
    m_connectionError->setObjectName(QStringLiteral("connectionError"));
    column->addWidget(m_connectionError);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("connectionLoading"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    column->addWidget(m_progress);
    m_error = selectable(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this));
    m_error->setObjectName(QStringLiteral("connectionSetupError"));
    column->addWidget(m_error);
    m_note = selectable(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this));
    m_note->setObjectName(QStringLiteral("connectionSetupNote"));
    column->addWidget(m_note);
    // A host that gives more height than the column needs keeps it packed at the top.
    column->addStretch(1);

    connect(m_state, &ConnectionSetupState::changed, this, &ConnectionSetup::refreshView);
    updateIcons();
    refreshView();
}

void ConnectionSetup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    m_state->load();
}

void ConnectionSetup::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

QPushButton *ConnectionSetup::brandButton(Agent agent, const QString &title, QWidget *parent)
{
    QPushButton *b = button(title, parent);
    b->setIconSize(QSize(16, 16));
    m_brandButtons.emplace_back(b, agent);
    return b;
}

void ConnectionSetup::copied()
{
    showCopied(m_copying);
    m_copying = nullptr;
}

void ConnectionSetup::openApp(std::string_view identifier)
{
    m_state->openApp(std::string(identifier));
}

QWidget *ConnectionSetup::makeToggleRow()
{
    auto *row = new QWidget(this);
    auto *layout = rowOf(row);
    m_toggle = new GlassToggle(QStringLiteral("Enable MCP connection"), row);
    m_toggle->setObjectName(QStringLiteral("connectionEnabled"));
    m_toggle->setAccessibleName(QStringLiteral("Enable MCP connection"));
    layout->addWidget(m_toggle, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_test = button(QStringLiteral("Test connection"), row);
    m_test->setObjectName(QStringLiteral("connectionTest"));
    layout->addWidget(m_test, 0, Qt::AlignVCenter);
    // The switch shows the stored state until a reply replaces it.
    connect(m_toggle, &GlassToggle::clicked, this, [this](bool checked) {
        const auto &connection = m_state->connection();
        m_toggle->setChecked(connection && connection->enabled);
        m_state->toggle(checked);
    });
    connect(m_test, &QPushButton::clicked, m_state, &ConnectionSetupState::testConnection);
    return row;
}

QWidget *ConnectionSetup::makeRunningBlock()
{
    auto *block = new QWidget(this);
    auto *column = columnOf(block, 11);
    column->addWidget(new SymbolText(QStringLiteral("checkmark.circle"), QStringLiteral("Running locally"),
                                     RoleLabel::Role::muted, TextStyle::caption, block));
    column->addWidget(makeClientRow());
    column->addWidget(makeInstructions());
    column->addWidget(new Divider(Qt::Horizontal, block));
    m_skillsSlot = new QWidget(block);
    columnOf(m_skillsSlot, 0);
    column->addWidget(m_skillsSlot);
    column->addWidget(new Divider(Qt::Horizontal, block));
    // The group's content sits 8 below its title rather than the column's 11.
    auto *group = new QWidget(block);
    auto *groupColumn = columnOf(group, 8);
    m_advancedToggle = new sheets::DisclosureButton(QStringLiteral("Advanced setup"), group);
    m_advancedToggle->setObjectName(QStringLiteral("advancedSetupToggle"));
    groupColumn->addWidget(m_advancedToggle, 0, Qt::AlignLeft);
    m_advanced = makeAdvanced();
    m_advanced->setParent(group);
    m_advanced->hide();
    groupColumn->addWidget(m_advanced);
    column->addWidget(group);
    connect(m_advancedToggle, &sheets::DisclosureButton::toggled, m_advanced, &QWidget::setVisible);
    return block;
}

QWidget *ConnectionSetup::makeClientRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("clientRow"));
    row->setAccessibleName(QStringLiteral("Client"));
    auto *layout = rowOf(row);
    layout->setSpacing(8);
    for (const Client client : settings::kAllClients) {
        QPushButton *b = brandButton(settings::agent(client), text(settings::title(client)), row);
        b->setObjectName(QStringLiteral("client-") + text(json::textOf(client)));
        b->setCheckable(true);
        m_clientButtons[client] = b;
        layout->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, client] {
            m_clientButtons[client]->setChecked(client == m_state->client());
            m_state->setClient(client);
        });
    }
    layout->addStretch(1);
    return row;
}

QWidget *ConnectionSetup::makeInstructions()
{
    auto *card = new SurfaceFrame(8, this);
    card->setObjectName(QStringLiteral("connectionInstructions"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    m_codex = new CodexSetupPage(*m_state);
    m_pages[Client::claudeCode] = new ClaudeCodeSetupPage(*m_state);
    m_pages[Client::codex] = m_codex;
    m_pages[Client::gemini] = new GeminiSetupPage(*m_state);
    m_pages[Client::claude] = new ClaudeSetupPage(*m_state);
    for (const auto &[client, page] : m_pages) {
        page->setParent(card);
        connect(page, &ClientSetupPage::copying, this, [this](QPushButton *b) { m_copying = b; });
        QVBoxLayout *pageColumn = qobject_cast<QVBoxLayout *>(page->layout());
        pageColumn->addWidget(new sheets::WebLink(QStringLiteral("Official setup guide"),
                                          text(settings::setupGuideAddress(client)), QStringLiteral("arrow.up.right"),
                                          page));
        column->addWidget(page);
    }
    return card;
}

QWidget *ConnectionSetup::makeAdvanced()
{
    auto *advanced = new QWidget;
    advanced->setObjectName(QStringLiteral("advancedSetup"));
    auto *column = columnOf(advanced, 9);
    auto *copies = rowOf();
    QPushButton *stdio = button(QStringLiteral("Copy STDIO JSON"), advanced);
    QPushButton *http = button(QStringLiteral("Copy HTTP JSON"), advanced);
    QPushButton *reset = button(QStringLiteral("Reset connection key\u2026"), advanced);
    reset->setObjectName(QStringLiteral("resetConnectionKey"));
    for (QPushButton *b : {stdio, http, reset})
        copies->addWidget(b);
    copies->addStretch(1);
    column->addLayout(copies);

    auto *terminalRow = rowOf();
    m_terminal = new BoardDropdown<Client>(
        QStringLiteral("Terminal setup"), QStringLiteral("terminal"),
        std::vector<Client>(settings::kTerminalClients.begin(), settings::kTerminalClients.end()),
        m_state->terminalClient(), [](const Client &c) { return text(settings::title(c)); }, advanced);
    m_terminal->setObjectName(QStringLiteral("terminalSetup"));
    m_terminal->setAccessibleName(QStringLiteral("Terminal setup"));
    m_terminal->setCompact(true);
    m_terminal->setAgentBrand([](const Client &c) { return settings::agent(c); });
    m_terminal->setFixedWidth(170);
    QPushButton *copyCommand = button(QStringLiteral("Copy command"), advanced);
    copyCommand->setObjectName(QStringLiteral("copyTerminalCommand"));
    QPushButton *terminal = button(QStringLiteral("Open Terminal"), advanced);
    terminalRow->addWidget(m_terminal, 0, Qt::AlignVCenter);
    terminalRow->addWidget(copyCommand, 0, Qt::AlignVCenter);
    terminalRow->addWidget(terminal, 0, Qt::AlignVCenter);
    terminalRow->addStretch(1);
    column->addLayout(terminalRow);

    m_endpoint = selectable(new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::muted, advanced));
    m_endpoint->setObjectName(QStringLiteral("connectionEndpoint"));
    m_endpoint->setFont(codeFont(TextStyle::caption2));
    column->addWidget(m_endpoint);

    connect(stdio, &QPushButton::clicked, this, [this, stdio] {
        m_copying = stdio;
        m_state->configuration("stdio");
    });
    connect(http, &QPushButton::clicked, this, [this, http] {
        m_copying = http;
        m_state->configuration("http");
    });
    connect(reset, &QPushButton::clicked, this, [this] { m_state->setConfirmReset(true); });
    connect(m_terminal, &BoardDropdownBase::selectionChanged, this,
            [this] { m_state->setTerminalClient(m_terminal->selection()); });
    connect(copyCommand, &QPushButton::clicked, this,
            [this, copyCommand] {
                m_copying = copyCommand;
                m_state->copyTerminalSetup(m_state->terminalClient());
            });
    connect(terminal, &QPushButton::clicked, this, [this] { openApp(settings::kTerminalApplication); });
    return advanced;
}

QWidget *ConnectionSetup::fieldRow(const std::string &id) const
{
    return m_codex->fieldRow(id);
}

void ConnectionSetup::updateSkillSection(bool running)
{
    // The section starts afresh each time the connection starts running.
    if (running && !m_skills) {
        m_skills = new AgentSkillSection(m_model, m_desktop.revealer, m_skillsSlot);
        m_skillsSlot->layout()->addWidget(m_skills);
    } else if (!running && m_skills) {
        m_skills->hide();
        m_skills->deleteLater();
        m_skills = nullptr;
    }
}

void ConnectionSetup::refreshView()
{
    const auto &connection = m_state->connection();
    const bool running = connection && connection->running;
    m_progress->setVisible(!connection);
    m_toggleRow->setVisible(connection.has_value());
    m_toggle->setChecked(connection && connection->enabled);
    m_test->setEnabled(running);

    const auto &result = m_state->testResult();
    m_testResult->setVisible(connection && result);
    if (result) {
        const bool passed = !result->failure;
        m_testPassed->setVisible(passed);
        m_testHint->setVisible(passed);
        m_testFailed->setVisible(!passed);
        m_testFailed->label()->setText(shownText(result->failure.value_or(std::string())));
    }

    m_running->setVisible(running);
    updateSkillSection(running);
    const Client client = m_state->client();
    for (const auto &[c, b] : m_clientButtons) {
        b->setChecked(c == client);
        setGlassAction(b, GlassAction{.prominent = c == client,
                                      .height = 30,
                                      .cornerRadius = std::nullopt,
                                      .usesAccentOutline = false,
                                      .destructive = false});
    }
    for (const auto &[c, page] : m_pages)
        page->setVisible(c == client);
    m_codex->updateFields();
    m_terminal->setSelection(m_state->terminalClient());
    m_endpoint->setVisible(connection && connection->endpoint);
    m_endpoint->setText(connection && connection->endpoint ? shownText(*connection->endpoint) : QString());

    const bool connectionFailed = connection && !connection->error.empty();
    m_connectionError->setVisible(connectionFailed);
    m_connectionError->setText(connectionFailed ? shownText(connection->error) : QString());
    m_error->setVisible(m_state->error().has_value());
    m_error->setText(shownText(m_state->error().value_or(std::string())));
    m_note->setVisible(m_state->note().has_value());
    m_note->setText(shownText(m_state->note().value_or(std::string())));

    // Everything, the skill section included, waits while an action runs.
    for (QWidget *part : {m_toggleRow, m_testResult, m_running})
        part->setEnabled(!m_state->busy());
    if (m_state->confirmReset() && !m_resetAlert)
        showResetAlert();
    if (m_state->replacement() && !m_replacementAlert)
        showReplacementAlert();
}

void ConnectionSetup::updateIcons()
{
    for (const auto &[b, agent] : m_brandButtons)
        b->setIcon(agentIcon(agent, 16, this));
    for (const auto &[client, page] : m_pages)
        for (const auto &[b, agent] : page->brandButtons())
            b->setIcon(agentIcon(agent, 16, this));
    m_test->setIcon(QIcon(
        icons::symbolPixmap(QStringLiteral("checkmark.shield"), 12, paletteOf(this).text(), devicePixelRatioF())));
    m_test->setIconSize(QSize(14, 14));
}

void ConnectionSetup::showResetAlert()
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Reset the connection key?"),
                                  QStringLiteral("Reset the connection key?"), QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("resetKeyAlert"));
    alert->setInformativeText(QStringLiteral("This revokes the old direct HTTP key and all task agent connections."));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *reset = alert->addButton(QStringLiteral("Reset key"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    m_resetAlert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, reset] {
        const bool confirmed = alert->clickedButton() == reset;
        alert->deleteLater();
        m_state->setConfirmReset(false);
        if (confirmed)
            m_state->resetKey();
    });
    alert->open();
}

void ConnectionSetup::showReplacementAlert()
{
    const QString title = QStringLiteral("Replace this project\u2019s Quillmere connection?");
    auto *alert = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("replaceProjectAlert"));
    alert->setInformativeText(QStringLiteral("Other servers and settings in this folder will be preserved."));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *replace = alert->addButton(QStringLiteral("Replace Quillmere connection"), QMessageBox::AcceptRole);
    alert->setEscapeButton(cancel);
    m_replacementAlert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, replace] {
        // The replace action takes the pending setup before closing clears it.
        const bool confirmed = alert->clickedButton() == replace;
        alert->deleteLater();
        if (confirmed)
            m_state->confirmReplacement();
        else
            m_state->cancelReplacement();
    });
    alert->open();
}

} // namespace quillmere::settings

#include "moc_ConnectionSetup.cpp"
