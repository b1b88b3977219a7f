#include "ui/settings/logic/DailyBackupState.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/theme/core/DateText.h"

#include <QPointer>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::settings {

QString lastSavedText(const std::string &lastBackupAt)
{
    const auto moment = DateText::instant(lastBackupAt);
    const QString time =
        moment ? DateText::dateAndTime(moment->toLocalTime()) : QString::fromStdString(lastBackupAt);
    return QStringLiteral("Last saved: ") + time;
}

DailyBackupState::DailyBackupState(WorkspaceModel &model, DailyBackupDesktop desktop, QObject *parent)
    : ActionState(parent), m_model(model), m_desktop(std::move(desktop))
{
}

bool DailyBackupState::offersBackground() const
{
    return m_desktop.schedule && m_status && m_status->enabled;
}

bool DailyBackupState::backgroundOn() const
{
    return m_background == platform::BackupScheduleStatus::enabled;
}

void DailyBackupState::activate()
{
    reload();
    if (m_active)
        return;
    m_active = true;
    connect(&m_model.store(), &WorkspaceStore::backupChanged, this, [this] { reload(); });
}

QCoro::Task<> DailyBackupState::reload()
{
    QPointer<DailyBackupState> self(this);
    WorkspaceModel *model = &m_model;
    try {
        DailyBackupStatus status = co_await model->send(ops::dailyStatus());
        if (!self)
            co_return;
        assign(m_status, std::optional<DailyBackupStatus>(std::move(status)));
        readBackground();
    } catch (...) {
        if (self)
            setError(describeFailure(std::current_exception()));
    }
}

void DailyBackupState::readBackground()
{
    if (m_desktop.schedule)
        assign(m_background, m_desktop.schedule->status());
}

void DailyBackupState::setEnabled(bool enabled)
{
    runAction([this, enabled] { return configure(ops::dailyConfigure(enabled), !enabled); });
}

void DailyBackupState::useDefaultFolder()
{
    runAction([this] { return configure(ops::dailyConfigureFolder(std::nullopt), false); });
}

QCoro::Task<> DailyBackupState::configure(ops::Call<DailyBackupStatus> request, bool turningOff)
{
    QPointer<DailyBackupState> self(this);
    WorkspaceModel *model = &m_model;
    DailyBackupStatus status = co_await model->send(std::move(request));
    if (!self)
        co_return;
    assign(m_status, std::optional<DailyBackupStatus>(std::move(status)));
    // Only once the service has stopped its own daily backups does the
    // agent go; a failed call above leaves it registered.
    if (turningOff && backgroundOn() && m_desktop.schedule) {
        co_await m_desktop.schedule->unschedule();
        if (self)
            readBackground();
    }
}

void DailyBackupState::setBackground(bool on)
{
    runAction([this, on] { return configureBackground(on); });
}

QCoro::Task<> DailyBackupState::configureBackground(bool on)
{
    platform::BackupSchedule *schedule = m_desktop.schedule;
    if (!schedule)
        co_return;
    QPointer<DailyBackupState> self(this);
    std::exception_ptr failure;
    try {
        if (on)
            co_await schedule->schedule();
        else
            co_await schedule->unschedule();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        readBackground();
    if (failure)
        std::rethrow_exception(failure);
}

void DailyBackupState::chooseFolder()
{
    runAction([this] { return chooseFolderAction(); });
}

QCoro::Task<> DailyBackupState::chooseFolderAction()
{
    QPointer<DailyBackupState> self(this);
    const std::optional<QString> folder =
        co_await m_desktop.chooseFolder(QString::fromLatin1(kFolderTitle), QString::fromLatin1(kFolderPrompt));
    if (!self || !folder)
        co_return;
    WorkspaceModel *model = &m_model;
    DailyBackupStatus status = co_await model->send(ops::dailyConfigureFolder(folder->toStdString()));
    if (self)
        assign(m_status, std::optional<DailyBackupStatus>(std::move(status)));
}

void DailyBackupState::backUpNow()
{
    runAction([this] { return runNow(); });
}

QCoro::Task<> DailyBackupState::runNow()
{
    QPointer<DailyBackupState> self(this);
    WorkspaceModel *model = &m_model;
    DailyBackupStatus status = co_await model->send(ops::dailyRun());
    if (self)
        assign(m_status, std::optional<DailyBackupStatus>(std::move(status)));
}

void DailyBackupState::showBackups()
{
    if (!m_status)
        return;
    if (!m_desktop.openFolder(QString::fromStdString(m_status->folder)))
        setError(std::string("The backup folder is unavailable."));
}

} // namespace quillmere::settings

#include "moc_DailyBackupState.cpp"
