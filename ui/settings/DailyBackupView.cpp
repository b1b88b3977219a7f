#include "ui/settings/DailyBackupView.h"

#include "model/WorkspaceModel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;

namespace quillmere::settings {

using namespace theme;

namespace {

QPushButton *backupButton(const QString &title, QWidget *parent)
{
    auto *b = new QPushButton(title, parent);
    b->setAccessibleName(title);
    return b;
}

RoleLabel *caption(RoleLabel::Role role, QWidget *parent)
{
    auto *label = new RoleLabel(QString(), TextStyle::caption, role, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

DailyBackupView::DailyBackupView(quillmere::WorkspaceModel &model, DailyBackupDesktop desktop, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    if (!desktop.chooseFolder)
        desktop.chooseFolder = [this](QString title, QString prompt) {
            return chooseDirectory(this, FilePurpose::dailyBackupFolder, title, prompt);
        };
    if (!desktop.openFolder)
        desktop.openFolder = [](const QString &folder) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    m_state = new DailyBackupState(model, std::move(desktop), this);

    auto *frame = new SurfaceFrame(8, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto *title = new RoleLabel(QStringLiteral("Daily backups"), TextStyle::headline, RoleLabel::Role::text, frame);
    title->setAccessibleName(title->text());
    stack->addWidget(title);
    m_spinner = new QProgressBar(frame);
    m_spinner->setObjectName(QStringLiteral("dailyBackupLoading"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(120);
    m_spinner->setAccessibleName(QStringLiteral("Loading"));
    stack->addWidget(m_spinner);
    m_statusBlock = makeStatusBlock();
    stack->addWidget(m_statusBlock);
    m_error = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, frame);
    m_error->setObjectName(QStringLiteral("dailyBackupError"));
    stack->addWidget(m_error);

    connect(m_state, &DailyBackupState::changed, this, &DailyBackupView::refreshView);
    // An approval given elsewhere shows when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_state->readBackground();
    });
    refreshView();
}

DailyBackupView::~DailyBackupView()
{
    delete m_state; // before the agent it points to
}

QWidget *DailyBackupView::makeStatusBlock()
{
    auto *block = new QWidget(this);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_enabled = new GlassToggle(QStringLiteral("Automatically save a backup each day"), block);
    m_enabled->setAccessibleName(m_enabled->text());
    connect(m_enabled, &QAbstractButton::toggled, this, [this](bool on) {
        m_state->setEnabled(on);
        refreshView(); // the toggle shows the reply, not the click
    });
    stack->addWidget(m_enabled, 0, Qt::AlignLeft);
    // Without a status area a closed window is a quit app, which checks nothing.
    stack->addWidget(closingCaption(m_model.window(),
                                    QStringLiteral("Quillmere checks for today’s backup when it opens and while it "
                                                   "runs, including when its window is closed."),
                                    QStringLiteral("Quillmere checks for today’s backup when it opens and while its "
                                                   "window is open. This desktop has no status area, so closing the "
                                                   "window quits Quillmere."),
                                    TextStyle::caption, block));
    m_background = new GlassToggle(QStringLiteral("Back up even when Quillmere is quit"), block);
    m_background->setAccessibleName(m_background->text());
    connect(m_background, &QAbstractButton::toggled, this, [this](bool on) {
        m_state->setBackground(on);
        refreshView();
    });
    stack->addWidget(m_background, 0, Qt::AlignLeft);
    m_backgroundCaption = caption(RoleLabel::Role::muted, block);
    stack->addWidget(m_backgroundCaption);
    m_folder = new SymbolText(QStringLiteral("folder"), QString(), RoleLabel::Role::muted, TextStyle::caption, block);
    m_folder->label()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_folder->label()->setMaximumHeight(m_folder->label()->fontMetrics().lineSpacing() * 2 + 2);
    stack->addWidget(m_folder);
    auto *row = new QHBoxLayout;
    m_choose = backupButton(QStringLiteral("Choose folder…"), block);
    m_default = backupButton(QStringLiteral("Use default folder"), block);
    m_show = backupButton(QStringLiteral("Show backups"), block);
    m_now = backupButton(QStringLiteral("Back up now"), block);
    connect(m_choose, &QPushButton::clicked, m_state, &DailyBackupState::chooseFolder);
    connect(m_default, &QPushButton::clicked, m_state, &DailyBackupState::useDefaultFolder);
    connect(m_show, &QPushButton::clicked, m_state, &DailyBackupState::showBackups);
    connect(m_now, &QPushButton::clicked, m_state, &DailyBackupState::backUpNow);
    row->addWidget(m_choose);
    row->addWidget(m_default);
    row->addWidget(m_show);
    row->addStretch(1);
    row->addWidget(m_now);
    stack->addLayout(row);
    m_lastSaved = caption(RoleLabel::Role::muted, block);
    stack->addWidget(m_lastSaved);
    m_lastError = caption(RoleLabel::Role::danger, block);
    stack->addWidget(m_lastError);
    return block;
}

void DailyBackupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->activate();
}

void DailyBackupView::paintEvent(QPaintEvent *event)
{
    updateShowButton();
    QWidget::paintEvent(event);
}

void DailyBackupView::updateShowButton()
{
    const auto &status = m_state->status();
    const bool exists = status && QFileInfo::exists(QString::fromStdString(status->folder));
    if (m_show->isEnabled() != exists)
        m_show->setEnabled(exists);
}

void DailyBackupView::refreshView()
{
    setEnabled(!m_state->busy());
    const auto &status = m_state->status();
    m_spinner->setVisible(!status);
    m_statusBlock->setVisible(status.has_value());
    const auto &error = m_state->error();
    m_error->setText(error ? shownText(*error) : QString());
    m_error->setVisible(error.has_value());
    if (!status)
        return;
    {
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(status->enabled);
    }
    m_background->setVisible(m_state->offersBackground());
    {
        const QSignalBlocker quiet(m_background);
        m_background->setChecked(m_state->backgroundOn());
    }
    // A systemd timer never waits for approval, so only the enabled caption
    // shows here.
    const bool enabledCaption =
        m_state->offersBackground() && m_state->background() == platform::BackupScheduleStatus::enabled;
    m_backgroundCaption->setText(
        QStringLiteral("The system checks at 3:00 a.m. local time while you’re signed in."));
    m_backgroundCaption->setVisible(enabledCaption);
    m_folder->label()->setText(shownText(status->folder));
    m_default->setVisible(!status->usesDefaultFolder);
    updateShowButton();
    m_lastSaved->setVisible(status->lastBackupAt.has_value());
    if (status->lastBackupAt)
        m_lastSaved->setText(quillmere::settings::lastSavedText(*status->lastBackupAt));
    m_lastError->setText(shownText(status->lastError));
    m_lastError->setVisible(!status->lastError.empty());
}

} // namespace quillmere::settings

#include "moc_DailyBackupView.cpp"
