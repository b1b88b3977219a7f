#include "ui/settings/AgentControls.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/ClientSetupPage.h"
#include "ui/settings/SettingsControls.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;
namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

namespace {

using setup::button;
using setup::columnOf;
using setup::text;

constexpr TextStyle kCaption = TextStyle::caption;

QHBoxLayout *rowOf(QWidget *widget, int spacing)
{
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

RoleLabel *caption(const QString &line, RoleLabel::Role role, QWidget *parent)
{
    auto *label = new RoleLabel(line, kCaption, role, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

AgentControlsState::ChooseFolder completed(AgentControlsState::ChooseFolder chooseFolder, QWidget *view)
{
    if (chooseFolder)
        return chooseFolder;
    return [view](QString title, QString prompt) {
        return chooseDirectory(view, FilePurpose::agentFolder, std::move(title), std::move(prompt));
    };
}

} // namespace

AgentControls::AgentControls(WorkspaceModel &model, bool settingUpSend, AgentControlsState::ChooseFolder chooseFolder,
                             QWidget *parent)
    : QWidget(parent),
      m_state(new AgentControlsState(model, settingUpSend, completed(std::move(chooseFolder), this), this))
{
    setObjectName(QStringLiteral("agentControls"));
    auto *outer = columnOf(this, 0);
    // One inner stack, so that busy disables every control without the
    // section itself reporting disabled to the host.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *column = columnOf(m_content, 10);

    m_spinner = new QProgressBar(m_content);
    m_spinner->setObjectName(QStringLiteral("agentSettingsLoading"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 6);
    column->addWidget(m_spinner);

    m_group = new QWidget(m_content);
    m_group->setObjectName(QStringLiteral("agentSettingsGroup"));
    auto *group = columnOf(m_group, 10);
    group->addWidget(makeAgentRows());
    group->addWidget(makePermissionRows());
    group->addWidget(makeFolderRows());
    column->addWidget(m_group);

    m_connectionBlock = new QWidget(m_content);
    auto *connection = columnOf(m_connectionBlock, 4);
    m_toggle = new GlassToggle(QStringLiteral("Enable local agent connection"), m_connectionBlock);
    m_toggle->setObjectName(QStringLiteral("localAgentConnection"));
    m_toggle->setAccessibleName(m_toggle->text());
    connection->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_connectionError = caption(QString(), RoleLabel::Role::danger, m_connectionBlock);
    m_connectionError->setObjectName(QStringLiteral("localAgentConnectionError"));
    connection->addWidget(m_connectionError);
    column->addWidget(m_connectionBlock);

    m_error = caption(QString(), RoleLabel::Role::danger, m_content);
    m_error->setObjectName(QStringLiteral("agentControlsError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);

    // The switch shows the stored state until a reply replaces it.
    connect(m_toggle, &GlassToggle::clicked, this, [this](bool checked) {
        const auto &connection = m_state->connection();
        m_toggle->setChecked(connection && connection->enabled);
        m_state->setConnectionEnabled(checked);
    });
    connect(m_state, &AgentControlsState::changed, this, &AgentControls::refreshView);
    // Readiness comes with the snapshot.
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &AgentControls::refreshView);
    updateIcons();
    refreshView();
}

QWidget *AgentControls::makeAgentRows()
{
    auto *block = new QWidget(m_group);
    auto *column = columnOf(block, 10);

    m_singleRow = new QWidget(block);
    m_singleRow->setObjectName(QStringLiteral("singleAgent"));
    auto *single = rowOf(m_singleRow, 6);
    m_singleBrand = new AgentBrandLabel(Agent::claude, std::nullopt, 16, m_singleRow);
    m_singleBrand->setFont(textFont(TextStyle::body));
    single->addWidget(m_singleBrand, 0, Qt::AlignVCenter);
    single->addStretch(1);
    column->addWidget(m_singleRow);

    m_pickerRow = new QWidget(block);
    auto *picker = rowOf(m_pickerRow, 10);
    picker->addWidget(
        new RoleLabel(QStringLiteral("Default agent"), TextStyle::callout, RoleLabel::Role::muted, m_pickerRow), 0,
        Qt::AlignVCenter);
    m_agent = new BoardDropdown<Agent>(
        QStringLiteral("Default agent"), QStringLiteral("terminal"),
        std::vector<Agent>(kAllAgents.begin(), kAllAgents.end()), Agent::claude,
        [](const Agent &agent) { return text(displayTitle(agent)); }, m_pickerRow);
    m_agent->setObjectName(QStringLiteral("defaultAgent"));
    m_agent->setCompact(true);
    m_agent->setAgentBrand([](const Agent &agent) { return agent; });
    m_agent->setFixedWidth(185);
    picker->addWidget(m_agent, 0, Qt::AlignVCenter);
    picker->addStretch(1);
    column->addWidget(m_pickerRow);

    m_install = button(QString(), block);
    m_install->setObjectName(QStringLiteral("installAgent"));
    m_install->setFlat(true);
    m_install->setCursor(Qt::PointingHandCursor);
    m_install->setIconSize(QSize(16, 16));
    column->addWidget(m_install, 0, Qt::AlignLeft);

    // The service starts Gemini CLI over ACP (agents/AcpAdapter), not Antigravity.
    m_geminiNote = caption(QStringLiteral("Gemini runs through Google\u2019s Gemini CLI (gemini --acp) with your Google "
                                          "sign-in. Agent default uses an available model from your Google account. "
                                          "Until Google confirms your models, it uses Gemini 3.8 Flash. Choose a "
                                          "specific model to always use it."),
                           RoleLabel::Role::muted, block);
    m_geminiNote->setObjectName(QStringLiteral("geminiNote"));
    column->addWidget(m_geminiNote);

    // Every pick writes, the one already selected too.
    connect(m_agent, &BoardDropdownBase::chosen, this, [this] {
        if (auto settings = m_state->settings()) {
            settings->defaultAgent = m_agent->selection();
            m_state->save(*settings);
        }
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (const auto agent = m_state->installLink())
            theme::openLink(this, QUrl(text(settings::installAddress(*agent))));
    });
    return block;
}

QWidget *AgentControls::makePermissionRows()
{
    auto *block = new QWidget(m_group);
    auto *column = columnOf(block, 4);
    auto *row = new QWidget(block);
    auto *layout = rowOf(row, 10);
    layout->addWidget(new RoleLabel(QStringLiteral("Permissions"), TextStyle::callout, RoleLabel::Role::muted, row), 0,
                      Qt::AlignVCenter);
    m_permission = new BoardDropdown<AgentPermission>(
        QStringLiteral("Permissions"), QStringLiteral("lock.shield"),
        std::vector<AgentPermission>(kAllAgentPermissions.begin(), kAllAgentPermissions.end()),
        AgentPermission::automatic, [](const AgentPermission &mode) { return text(displayTitle(mode)); }, row);
    m_permission->setObjectName(QStringLiteral("permissionMode"));
    m_permission->setCompact(true);
    m_permission->setFixedWidth(185);
    layout->addWidget(m_permission, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    column->addWidget(row);
    m_explanation = caption(QString(), RoleLabel::Role::muted, block);
    m_explanation->setObjectName(QStringLiteral("permissionExplanation"));
    column->addWidget(m_explanation);
    m_rootNote = caption(QString::fromUtf8(settings::kRootFullAccessNote), RoleLabel::Role::danger, block);
    m_rootNote->setObjectName(QStringLiteral("rootFullAccessNote"));
    column->addWidget(m_rootNote);

    connect(m_permission, &BoardDropdownBase::chosen, this, [this] {
        if (auto settings = m_state->settings()) {
            settings->permissionMode = m_permission->selection();
            m_state->save(*settings);
        }
    });
    return block;
}

QWidget *AgentControls::makeFolderRows()
{
    auto *block = new QWidget(m_group);
    auto *column = columnOf(block, 4);
    auto *row = new QWidget(block);
    auto *layout = rowOf(row, 6);
    m_folder = new SymbolText(QStringLiteral("folder"), QString(), RoleLabel::Role::muted, kCaption, row);
    m_folder->setObjectName(QStringLiteral("workingFolder"));
    RoleLabel *path = m_folder->label();
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setMaximumHeight(2 * path->fontMetrics().lineSpacing());
    layout->addWidget(m_folder, 1, Qt::AlignVCenter);
    layout->addSpacing(4);
    m_choose = button(QStringLiteral("Choose Quillmere folder\u2026"), row);
    m_choose->setObjectName(QStringLiteral("chooseWorkingFolder"));
    layout->addWidget(m_choose, 0, Qt::AlignVCenter);
    m_clear = button(QStringLiteral("Clear"), row);
    m_clear->setObjectName(QStringLiteral("clearWorkingFolder"));
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);
    column->addWidget(row);
    column->addWidget(caption(QStringLiteral("Projects use this global folder unless you choose a project\u2019s own "
                                             "Agent folder from its project menu. This also applies to requests from "
                                             "phone and tablet. New Codex chats reuse the project for that folder. "
                                             "Choose dedicated folders to keep agent files together and reduce "
                                             "folder-access prompts."),
                              RoleLabel::Role::muted, block));

    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (const auto &settings = m_state->settings())
            m_state->chooseFolder(*settings);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (auto settings = m_state->settings()) {
            settings->workingFolder.clear();
            m_state->save(*settings);
        }
    });
    return block;
}

void AgentControls::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the section appears (the send sheet's group expanded again),
    // not when the window comes back from being minimised.
    if (!event->spontaneous())
        m_state->activate();
}

void AgentControls::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void AgentControls::updateIcons()
{
    m_choose->setIcon(
        QIcon(icons::symbolPixmap(QStringLiteral("folder"), 12, paletteOf(this).text(), devicePixelRatioF())));
    if (const auto agent = m_state->installLink())
        m_install->setIcon(agentIcon(*agent, 16, this));
}

void AgentControls::refreshView()
{
    const AgentControlsState &state = *m_state;
    const auto &settings = state.settings();
    m_spinner->setVisible(!settings);
    m_group->setVisible(settings.has_value());
    m_group->setEnabled(state.connectionReady());
    if (settings) {
        const std::optional<Agent> single = state.singleAgent();
        m_singleRow->setVisible(single.has_value());
        m_pickerRow->setVisible(!single);
        if (single)
            m_singleBrand->setAgent(*single);
        m_agent->setSelection(settings->defaultAgent);
        const std::optional<Agent> install = state.installLink();
        m_install->setVisible(install.has_value());
        if (install) {
            m_install->setText(QStringLiteral("Install ") + text(displayTitle(*install)));
            m_install->setAccessibleName(m_install->text());
            m_install->setIcon(agentIcon(*install, 16, this));
        }
        m_geminiNote->setVisible(state.showsGeminiNote());
        m_permission->setSelection(settings->permissionMode);
        m_explanation->setText(text(settings::permissionExplanation(settings->permissionMode)));
        m_rootNote->setVisible(state.showsRootNote());
        const bool hasFolder = !settings->workingFolder.empty();
        m_folder->label()->setText(hasFolder ? shownText(settings->workingFolder)
                                             : QStringLiteral("No working folder selected"));
        m_clear->setVisible(hasFolder);
    }

    const auto &connection = state.connection();
    // The switch belongs to the loaded settings: with none, only the spinner.
    m_connectionBlock->setVisible(settings && connection);
    m_toggle->setChecked(connection && connection->enabled);
    const bool connectionFailed = connection && !connection->error.empty();
    m_connectionError->setVisible(connectionFailed);
    m_connectionError->setText(connectionFailed ? shownText(connection->error) : QString());

    m_error->setVisible(state.error().has_value());
    m_error->setText(shownText(state.error().value_or(std::string())));
    m_content->setEnabled(!state.busy());
}

} // namespace quillmere::settings

#include "moc_AgentControls.cpp"
