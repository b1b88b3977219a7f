#include "app/LaunchModes.h"

#include "service/ServiceEnvironment.h"
#include "service/ServiceFailure.h"
#include "service/WorkspaceLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace quillmere {

namespace {

constexpr auto kDailyBackup = "--daily-backup";
constexpr auto kBackground = "--background";
constexpr auto kWorkspaceLaunch = "--workspace-launch";

// The backup mode's entry file, beside the service's own entry file.
QString backupScript(const ServiceBundle &bundle)
{
    return QDir(bundle.resources).filePath(QStringLiteral("service/backup-once.json"));
}

} // namespace

const std::array<const char *, 9> kRelaunchPreviewSwitches = {
    "QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW", "QUILLMERE_AGENT_COUNCIL_PREVIEW",
    "QUILLMERE_PAIRED_CONTROL_PREVIEW",     "QUILLMERE_PAIRED_QUESTIONS_PREVIEW",
    "QUILLMERE_PAIRED_PERMISSIONS_PREVIEW", "QUILLMERE_PAIRED_STOP_PREVIEW",
    "QUILLMERE_PAIRED_THREAD_PREVIEW",      "QUILLMERE_NEARBY_PREVIEW",
    "QUILLMERE_PAIRED_COUNCIL_PREVIEW",
};

QProcessEnvironment relaunchEnvironment(QProcessEnvironment environment, const QString &profile, bool developmentRelay)
{
    const QProcessEnvironment original = environment;
    for (const char *name : kRelaunchPreviewSwitches) {
        const QString key = QLatin1String(name);
        environment.remove(key);
        if (developmentRelay && original.value(key) == QLatin1String("1"))
            environment.insert(key, QStringLiteral("1"));
    }
    environment.insert(QStringLiteral("QUILLMERE_PROFILE"), profile);
    return environment;
}

LaunchMode launchModeFor(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String(kDailyBackup)))
        return LaunchMode::dailyBackup;
    if (arguments.contains(QLatin1String(kBackground)) && !arguments.contains(QLatin1String(kWorkspaceLaunch)))
        return LaunchMode::backgroundRelaunch;
    return LaunchMode::window;
}

bool isBackgroundWindowLaunch(const QStringList &arguments)
{
    return arguments.contains(QLatin1String(kBackground)) && arguments.contains(QLatin1String(kWorkspaceLaunch));
}

int runDailyBackup(const ProfileRules &rules, const ServiceBundle &bundle)
{
    const QString profile = workspaceProfile(rules);
    if (!QFileInfo::exists(QDir(profile).filePath(QStringLiteral("quillmere.sqlite"))))
        return 0;
    // A missing service is a broken install, not "nothing to back up": the
    // scheduler must see the run fail.
    const QString script = backupScript(bundle);
    if (!QFileInfo(bundle.runtime).isExecutable() || !QFileInfo::exists(script)) {
        qCCritical(lcWorkspaceStartup, "Daily backup cannot run: the workspace service is missing (%s, %s).",
                   qPrintable(bundle.runtime), qPrintable(script));
        return 1;
    }

    int lock = -1;
    try {
        lock = acquireProfile(profile, rules);
    } catch (const ServiceFailure &failure) {
        return failure.code == error_code::profileOpen ? 0 : 1;
    } catch (const pairwell::Error &) {
        return 1;
    }

    QProcessEnvironment environment = rules.environment;
    environment.remove(QStringLiteral("NODE_OPTIONS"));
    environment.remove(QStringLiteral("NODE_PATH"));
    environment.insert(QStringLiteral("PWD"), profile);

    QProcess child;
    child.setProgram(bundle.runtime);
    child.setArguments({script, profile});
    child.setWorkingDirectory(profile);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    child.start();
    if (!child.waitForStarted(-1)) {
        qCCritical(lcWorkspaceStartup, "Daily backup could not start the workspace service: %s",
                   qPrintable(child.errorString()));
        releaseProfile(lock);
        return 1;
    }
    child.waitForFinished(-1);
    releaseProfile(lock);
    if (child.exitStatus() != QProcess::NormalExit)
        return 1;
    return child.exitCode();
}

int launchBackgroundWorkspace(const ProfileRules &rules, const ServiceBundle &bundle)
{
    const QString profile = workspaceProfile(rules);
    // The same gate the service launch and the companion use for this profile.
    const QProcessEnvironment environment =
        relaunchEnvironment(rules.environment, profile, DevelopmentRelayGate::isEnabled(profile));
    // Linux has no launcher that opens an app hidden: the new instance is
    // this executable, detached, told by its arguments to stay hidden.
    QProcess child;
    child.setProgram(bundle.executable);
    child.setArguments({QLatin1String(kBackground), QLatin1String(kWorkspaceLaunch)});
    child.setWorkingDirectory(QFileInfo(bundle.executable).absolutePath());
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    return child.startDetached() ? 0 : 1;
}

} // namespace quillmere
