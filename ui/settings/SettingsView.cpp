#include "ui/settings/SettingsView.h"

#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereCommunity.h"
#include "ui/companion/ModelPhoneSync.h"
#include "ui/companion/PhoneCompanionSettings.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/AgentModelCatalogEditor.h"
#include "ui/settings/AgentUsageLimitsButton.h"
#include "ui/settings/AppearanceSection.h"
#include "ui/settings/BackupSection.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/DailyBackupView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/logic/BackupSectionState.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

SettingsView::SettingsView(WorkspaceModel &model, SettingsServices services, QWidget *parent)
    : sheets::ScrollingSheet(model, QStringLiteral("Settings"), QMargins(24, 17, 24, 17), 24, parent), m_model(model)
{
    setObjectName(QStringLiteral("settingsView"));
    setFixedSize(690, 640);
    m_appearance = new AppearanceSection(model, this);
    addToPage(m_appearance);
    addToPage(new Divider(Qt::Horizontal, this));
    addTaskAgent();
    addToPage(new Divider(Qt::Horizontal, this));
    m_backups = new BackupSection(model, {}, this);
    addToPage(m_backups);
    // The timer runs the default profile's daily backup, so only the main
    // profile (the one with the user's settings) offers it.
    m_daily = new DailyBackupView(
        model, {.chooseFolder = {}, .openFolder = {}, .schedule = model.defaults() ? services.backupSchedule : nullptr},
        this);
    addToPage(m_daily);
    addToPage(new Divider(Qt::Horizontal, this));
    m_phone = new companion::PhoneCompanionSettings(*new companion::ModelPhoneSync(model, this),
                                                    pairwell::CompanionNearbyClock::system(), this);
    addToPage(m_phone);
    addToPage(new Divider(Qt::Horizontal, this));
    m_setup = new ConnectionSetup(model, true,
                                  {.copy = {},
                                   .copySecret = {},
                                   .chooseFolder = {},
                                   .chooseSaveFile = {},
                                   .launcher = services.launcher,
                                   .revealer = services.revealer},
                                  this);
    addToPage(m_setup);
    addToPage(new Divider(Qt::Horizontal, this));
    addSupport();
    // A running backup action holds the whole sheet, close button included.
    connect(&m_backups->state(), &quillmere::settings::BackupSectionState::changed, this,
            [this] { setEnabled(!m_backups->state().busy()); });
    updateIcons();
}

void SettingsView::addTaskAgent()
{
    auto *agentRow = new QHBoxLayout;
    agentRow->addWidget(settingsSection(QStringLiteral("Task agent"),
                                        QStringLiteral("Choose who picks up tasks you move to Sent to agent."), this),
                        0, Qt::AlignTop);
    agentRow->addStretch(1);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    m_guide = new QPushButton(QStringLiteral("Agent connection guide"), this);
    m_guide->setObjectName(QStringLiteral("connectionGuideButton"));
    m_guide->setAccessibleName(m_guide->text());
    // The guide takes the place of Settings.
    connect(m_guide, &QPushButton::clicked, this, [this] {
        m_model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Plain::connectionIntroduction});
    });
    buttons->addWidget(m_guide, 0, Qt::AlignRight);
    m_limits = new AgentUsageLimitsButton(m_model, this);
    buttons->addWidget(m_limits, 0, Qt::AlignRight);
    agentRow->addLayout(buttons);
    addToPage(agentRow);
    m_agentControls = new AgentControls(m_model, false, {}, this);
    addToPage(m_agentControls);
    m_manageModels = new QPushButton(QStringLiteral("Manage models…"), this);
    m_manageModels->setObjectName(QStringLiteral("manageModels"));
    m_manageModels->setAccessibleName(m_manageModels->text());
    connect(m_manageModels, &QPushButton::clicked, this, &SettingsView::editModels);
    auto *modelsRow = new QHBoxLayout;
    modelsRow->addWidget(m_manageModels);
    modelsRow->addStretch(1);
    addToPage(modelsRow);
}

void SettingsView::addSupport()
{
    addToPage(settingsSection(QStringLiteral("Support"),
                              QStringLiteral("Get help with Quillmere on your computer, phone, or tablet."), this));
    m_welcome = new QPushButton(QStringLiteral("Welcome to Quillmere"), this);
    m_welcome->setObjectName(QStringLiteral("replayOnboarding"));
    m_welcome->setAccessibleName(m_welcome->text());
    m_welcome->setToolTip(QStringLiteral("Open the walkthrough from the beginning"));
    // The model closes Settings; the walkthrough starts once the sheet has gone.
    connect(m_welcome, &QPushButton::clicked, this, [this] { m_model.window().replayOnboarding(); });
    auto *links = new QVBoxLayout;
    links->setSpacing(8);
    links->addWidget(m_welcome, 0, Qt::AlignLeft);
    links->addWidget(new sheets::WebLink(QStringLiteral("Open a Support Ticket"),
                                 QString::fromStdString(pairwell::QuillmereCommunity::support()),
                                 QStringLiteral("headphones"), this),
                     0, Qt::AlignLeft);
    links->addWidget(new sheets::WebLink(QStringLiteral("Setup and Troubleshooting"),
                                 QString::fromStdString(pairwell::QuillmereCommunity::websiteHelp()),
                                 QStringLiteral("book"), this),
                     0, Qt::AlignLeft);
    addToPage(links);
}

void SettingsView::editModels()
{
    sheets::SheetOverlay *overlay = sheets::SheetOverlay::of(this);
    auto *editor = new AgentModelCatalogEditor(m_model);
    if (overlay) {
        overlay->push(editor);
    } else {
        // Shown alone (tests, screenshots): a window of its own.
        editor->setParent(this, Qt::Window);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->show();
    }
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void SettingsView::updateIcons()
{
    const QColor color = paletteOf(this).text();
    const qreal ratio = devicePixelRatioF();
    m_guide->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("book"), 12, color, ratio)));
    m_manageModels->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("slider.horizontal.3"), 12, color, ratio)));
    m_welcome->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("sparkles"), 12, color, ratio)));
}

} // namespace quillmere::settings

#include "moc_SettingsView.cpp"
