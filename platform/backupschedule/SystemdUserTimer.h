#pragma once

#include "platform/backupschedule/BackupSchedule.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::platform {

// How the unit files are named and what they hold.
namespace systemd_units {
inline constexpr const char *kService = "com.zembrosia.quillmere.native.daily-backup.service";
inline constexpr const char *kTimer = "com.zembrosia.quillmere.native.daily-backup.timer";
inline constexpr const char *kSchedule = "*-*-* 03:00:00";

// An argument of an ExecStart= line: quoted, with "%" and "$" doubled and
// quotes and backslashes escaped, so systemd reads back exactly `word`.
QString quotedWord(const QString &word);
// The command of an ExecStart= line: quoted with "%" doubled. systemd
// expands no variable there and refuses a command holding quotes,
// backslashes or control characters: none for such a path.
std::optional<QString> executableWord(const QString &path);
// The oneshot service that runs `executable --daily-backup`; none when
// systemd cannot run that path. No profile or display variable: the daily
// mode finds the default profile itself.
std::optional<QString> serviceUnit(const QString &executable);
QString timerUnit();
} // namespace systemd_units

// What running `systemctl --user …` gave.
struct CommandResult
{
    int exitCode = 0;
    QString output; // standard error, then standard output
};

// Runs systemctl with an argument list (never a shell), awaited: a busy user
// manager can keep it for seconds.
struct SystemctlRunner
{
    std::function<QCoro::Task<CommandResult>(QStringList args)> start;

    static SystemctlRunner system();
};

// The schedule as a systemd user timer: both units under
// `$XDG_CONFIG_HOME/systemd/user`, written atomically, the timer enabled
// with systemctl. The status comes from the files alone, so reading it
// starts no process.
class SystemdUserTimer : public BackupSchedule
{
public:
    SystemdUserTimer(QString executable, SystemctlRunner runner = SystemctlRunner::system());

    QString unitFolder() const;
    // A user manager answers on its private socket.
    bool managerReachable() const;

    BackupScheduleStatus status() const override;
    QCoro::Task<> schedule() override;
    QCoro::Task<> unschedule() override;

private:
    bool systemctlFound() const;
    void writeUnit(const QString &name, const QString &text) const;

    QString m_executable;
    SystemctlRunner m_runner;
};

} // namespace quillmere::platform
