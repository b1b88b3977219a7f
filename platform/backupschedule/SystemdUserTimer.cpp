#include "platform/backupschedule/SystemdUserTimer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <memory>

namespace quillmere::platform {

namespace systemd_units {

QString quotedWord(const QString &word)
{
    QString out;
    out.reserve(word.size() + 2);
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            out += c; // "%%" and "$$" stand for themselves
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

std::optional<QString> executableWord(const QString &path)
{
    QString out;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\'')
            || c.category() == QChar::Other_Control)
            return std::nullopt;
        if (c == QLatin1Char('%'))
            out += c;
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

std::optional<QString> serviceUnit(const QString &executable)
{
    const auto command = executableWord(executable);
    if (!command)
        return std::nullopt;
    return QStringLiteral("[Unit]\n"
                          "Description=Quillmere daily backup\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%1 %2\n")
        .arg(*command, quotedWord(QStringLiteral("--daily-backup")));
}

QString timerUnit()
{
    return QStringLiteral("[Unit]\n"
                          "Description=Quillmere daily backup at 3:00 a.m.\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=%1\n"
                          "Persistent=true\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(QLatin1String(kSchedule));
}

} // namespace systemd_units

namespace {

using namespace systemd_units;

constexpr int kSystemctlTimeoutMs = 10000;

QString configHome()
{
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return set.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : set;
}

QStringList userArgs(QStringList args)
{
    args.prepend(QStringLiteral("--user"));
    return args;
}

CommandResult resultOf(QProcess &process, bool finished)
{
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        return {.exitCode = -1, .output = QStringLiteral("systemctl did not finish.")};
    return {.exitCode = process.exitCode(),
            .output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput()).trimmed()};
}

void check(const CommandResult &result, const char *what)
{
    if (result.exitCode != 0)
        throw BackupScheduleError(std::string(what)
                                  + (result.output.isEmpty() ? std::string() : " " + result.output.toStdString()));
}

} // namespace

SystemctlRunner SystemctlRunner::system()
{
    return {.start = [](QStringList args) -> QCoro::Task<CommandResult> {
        auto process = std::make_unique<QProcess>();
        co_await qCoro(process.get()).start(QStringLiteral("systemctl"), userArgs(std::move(args)));
        const bool finished =
            co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(kSystemctlTimeoutMs));
        co_return resultOf(*process, finished);
    }};
}

SystemdUserTimer::SystemdUserTimer(QString executable, SystemctlRunner runner)
    : m_executable(std::move(executable)), m_runner(std::move(runner))
{
}

QString SystemdUserTimer::unitFolder() const
{
    return configHome() + QStringLiteral("/systemd/user");
}

bool SystemdUserTimer::managerReachable() const
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private")) && systemctlFound();
}

bool SystemdUserTimer::systemctlFound() const
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

BackupScheduleStatus SystemdUserTimer::status() const
{
    if (!managerReachable())
        return BackupScheduleStatus::notFound;
    const QString folder = unitFolder();
    const QString timer = folder + QLatin1Char('/') + QLatin1String(kTimer);
    if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(kService)) || !QFileInfo::exists(timer))
        return BackupScheduleStatus::notRegistered;
    const QFileInfo link(folder + QStringLiteral("/timers.target.wants/") + QLatin1String(kTimer));
    const bool ours =
        link.isSymLink() && QFileInfo(link.symLinkTarget()).canonicalFilePath() == QFileInfo(timer).canonicalFilePath();
    return ours ? BackupScheduleStatus::enabled : BackupScheduleStatus::notRegistered;
}

void SystemdUserTimer::writeUnit(const QString &name, const QString &text) const
{
    QSaveFile file(unitFolder() + QLatin1Char('/') + name);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0
                    && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther)
                    && file.commit();
    if (!ok)
        throw BackupScheduleError("Daily backups could not be scheduled: " + file.errorString().toStdString());
}

QCoro::Task<> SystemdUserTimer::schedule()
{
    if (!managerReachable())
        throw BackupScheduleError(
            "Your user systemd is not running, so daily backups can’t run while Quillmere is quit.");
    if (!QDir().mkpath(unitFolder()))
        throw BackupScheduleError("Daily backups could not be scheduled: the folder " + unitFolder().toStdString()
                                  + " could not be made.");
    const auto service = serviceUnit(m_executable);
    if (!service)
        throw BackupScheduleError("Daily backups can’t run while Quillmere is quit: systemd can’t start Quillmere from "
                                  + m_executable.toStdString() + ", whose path holds quotes or backslashes.");
    writeUnit(QLatin1String(kService), *service);
    writeUnit(QLatin1String(kTimer), timerUnit());
    // Nothing of this object is touched once systemctl runs: the settings
    // that own it may close meanwhile.
    const auto start = m_runner.start;
    const QStringList reload{QStringLiteral("daemon-reload")};
    const CommandResult reloaded = co_await start(reload);
    check(reloaded, "Daily backups could not be scheduled:");
    const QStringList enable{QStringLiteral("enable"), QStringLiteral("--now"), QLatin1String(kTimer)};
    const CommandResult enabled = co_await start(enable);
    check(enabled, "Daily backups could not be scheduled:");
}

QCoro::Task<> SystemdUserTimer::unschedule()
{
    const bool manager = managerReachable();
    QStringList disable{QStringLiteral("disable")};
    if (manager)
        disable << QStringLiteral("--now");
    disable << QLatin1String(kTimer);
    const CommandResult disabled = co_await m_runner.start(disable);
    check(disabled, "Daily background backups could not be turned off:");
    for (const char *name : {kTimer, kService})
        QFile::remove(unitFolder() + QLatin1Char('/') + QLatin1String(name));
    if (!manager)
        co_return;
    const QStringList reload{QStringLiteral("daemon-reload")};
    const CommandResult reloaded = co_await m_runner.start(reload);
    check(reloaded, "Daily background backups could not be turned off:");
}

} // namespace quillmere::platform
