#pragma once

#include "platform/backupschedule/BackupSchedule.h"
#include "service/ops/OperationRequest.h"
#include "service/records/SettingsRecords.h"
#include "ui/settings/logic/SectionState.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::settings {

// "Last saved: " and the time of the last backup, shown in the locale's
// date and time; a text that is no ISO 8601 time with a zone shows as it
// came.
QString lastSavedText(const std::string &lastBackupAt);

// What the daily backup section asks of the desktop.
struct DailyBackupDesktop
{
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString prompt)> chooseFolder;
    // Opens a folder in the file manager; false when that failed.
    std::function<bool(const QString &folder)> openFolder;
    // None: no schedule here (a profile other than the main one).
    platform::BackupSchedule *schedule = nullptr;
};

// The daily backup section: the service's daily settings and last outcome,
// and the schedule that keeps backups going while the app is quit.
// Every user action runs through `run`; loads never mark the state busy.
class DailyBackupState : public ActionState
{
    Q_OBJECT

public:
    static constexpr const char *kFolderTitle = "Choose a daily backup folder";
    static constexpr const char *kFolderPrompt = "Use this folder";

    DailyBackupState(WorkspaceModel &model, DailyBackupDesktop desktop, QObject *parent = nullptr);

    const std::optional<DailyBackupStatus> &status() const { return m_status; }
    platform::BackupScheduleStatus background() const { return m_background; }
    // The second toggle is offered: a schedule exists and backups are on.
    bool offersBackground() const;
    bool backgroundOn() const;

    // Loads, and reloads whenever the model's backup counter moves.
    void activate();
    QCoro::Task<> reload();
    // Reads the schedule again (the app became active).
    void readBackground();

    void setEnabled(bool enabled);
    void useDefaultFolder();
    void chooseFolder();
    void setBackground(bool on);
    void backUpNow();
    void showBackups();

private:
    // Turning daily backups off also drops the schedule once the service agreed.
    QCoro::Task<> configure(ops::Call<DailyBackupStatus> request, bool turningOff);
    QCoro::Task<> configureBackground(bool on);
    QCoro::Task<> chooseFolderAction();
    QCoro::Task<> runNow();

    WorkspaceModel &m_model;
    DailyBackupDesktop m_desktop;
    bool m_active = false;
    std::optional<DailyBackupStatus> m_status;
    platform::BackupScheduleStatus m_background = platform::BackupScheduleStatus::notRegistered;
};

} // namespace quillmere::settings
