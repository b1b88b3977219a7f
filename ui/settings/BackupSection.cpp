#include "ui/settings/BackupSection.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;
namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

namespace {

BackupPanels systemPanels(QWidget *parent, BackupPanels panels)
{
    if (!panels.saveFile)
        panels.saveFile = [parent](QString title, QString name) {
            return chooseSaveFile(parent, FilePurpose::backup, title, name);
        };
    if (!panels.openFile)
        panels.openFile = [parent](QString title, QStringList filters) {
            return chooseOpenFile(parent, FilePurpose::backup, title, filters);
        };
    return panels;
}

QPushButton *button(const QString &title, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(title, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(title);
    return b;
}

} // namespace

BackupSection::BackupSection(quillmere::WorkspaceModel &model, BackupPanels panels, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_state(new BackupSectionState(model, systemPanels(this, std::move(panels)), this)),
      m_showFolder(button(QStringLiteral("Show data folder"), "showDataFolder", this)),
      m_export(button(QStringLiteral("Export Backup…"), "exportBackup", this)),
      m_import(button(QStringLiteral("Import / Restore…"), "importBackup", this)),
      m_legacy(button(QStringLiteral("Copy from the Electron app…"), "copyLegacyWorkspace", this)),
      m_note(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this)),
      m_error(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(settingsSection(
        QStringLiteral("Your data & backups"),
        QStringLiteral("Export everything to one readable JSON file. Keep a copy outside this computer."), this));
    auto *row = new QHBoxLayout;
    row->addWidget(m_showFolder);
    row->addWidget(m_export);
    row->addWidget(m_import);
    row->addStretch(1);
    stack->addLayout(row);
    m_legacy->setFlat(true);
    stack->addWidget(m_legacy, 0, Qt::AlignLeft);
    stack->addWidget(new RoleLabel(
        QStringLiteral("Backups include projects, tasks, Trash, appearance, revision requests, screenshots, and agent "
                       "history. Restore saves a safety backup and never dispatches restored work."),
        TextStyle::callout, RoleLabel::Role::muted, this));
    m_note->setObjectName(QStringLiteral("backupNote"));
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_note);
    m_error->setObjectName(QStringLiteral("backupError"));
    stack->addWidget(m_error);

    connect(m_showFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_model.profile())); });
    connect(m_export, &QPushButton::clicked, m_state, &BackupSectionState::exportBackup);
    connect(m_import, &QPushButton::clicked, m_state, &BackupSectionState::importBackup);
    connect(m_legacy, &QPushButton::clicked, m_state, &BackupSectionState::copyLegacyWorkspace);
    connect(m_state, &BackupSectionState::changed, this, &BackupSection::refreshView);
    updateLegacyButton();
    refreshView();
    updateIcons();
}

void BackupSection::refreshView()
{
    const auto show = [](RoleLabel *line, const std::optional<std::string> &text) {
        line->setText(text ? shownText(*text) : QString());
        line->setVisible(text.has_value());
    };
    show(m_note, m_state->note());
    show(m_error, m_state->error());
}

void BackupSection::updateLegacyButton()
{
    const bool available = quillmere::settings::legacyWorkspaceAvailable(m_model.profile());
    if (m_legacy->isVisibleTo(this) != available)
        m_legacy->setVisible(available);
}

void BackupSection::paintEvent(QPaintEvent *event)
{
    updateLegacyButton();
    QWidget::paintEvent(event);
}

void BackupSection::showEvent(QShowEvent *event)
{
    updateLegacyButton();
    QWidget::showEvent(event);
}

void BackupSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void BackupSection::updateIcons()
{
    const QColor color = paletteOf(this).text();
    const qreal ratio = devicePixelRatioF();
    m_showFolder->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("folder"), 12, color, ratio)));
    m_export->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("square.and.arrow.up"), 12, color, ratio)));
    m_import->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("square.and.arrow.down"), 12, color, ratio)));
}

} // namespace quillmere::settings

#include "moc_BackupSection.cpp"
