#include "service/ServiceEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmere {

namespace {

const QString kTaskVideo = QStringLiteral("QUILLMERE_TASK_VIDEO_PREVIEW");
const QString kDevelopmentRelayControls = QStringLiteral("QUILLMERE_NATIVE_DEVELOPMENT_ICLOUD_CONTROLS");
const QString kDevelopmentRelayPreview = QStringLiteral("QUILLMERE_DEVELOPMENT_ICLOUD_PREVIEW");

// Symbolic links resolved as far as the path exists, then standardised, so
// two spellings of one folder compare equal even before it is created.
QString normalisedFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return absolute;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

} // namespace

const std::array<const char *, 7> DevelopmentRelayGate::phonePreviewSwitches = {
    "QUILLMERE_PAIRED_CONTROL_PREVIEW", "QUILLMERE_PAIRED_QUESTIONS_PREVIEW", "QUILLMERE_PAIRED_PERMISSIONS_PREVIEW",
    "QUILLMERE_PAIRED_STOP_PREVIEW",    "QUILLMERE_PAIRED_THREAD_PREVIEW",    "QUILLMERE_NEARBY_PREVIEW",
    "QUILLMERE_PAIRED_COUNCIL_PREVIEW",
};

const std::array<const char *, 7> kAgentPreviewSwitches = {
    "QUILLMERE_TASK_ISOLATION_PREVIEW", "QUILLMERE_PROVIDER_HANDOFF_PREVIEW", "QUILLMERE_CODEX_STEERING_PREVIEW",
    "QUILLMERE_CODEX_GOALS_PREVIEW",    "QUILLMERE_AGENT_COUNCIL_PREVIEW",    "QUILLMERE_AGENT_ACTIONS_PREVIEW",
    "QUILLMERE_AUXILIARY_TEXT_PREVIEW",
};

bool DevelopmentRelayGate::isEnabled(const QString &profile)
{
    return isEnabled(profile, QProcessEnvironment::systemEnvironment(), false);
}

bool DevelopmentRelayGate::isEnabled(const QString &profile, const QProcessEnvironment &environment,
                                     bool developmentRelayBuild)
{
    if (environment.value(kDevelopmentRelayPreview) != QLatin1String("1"))
        return false;
    const QString named = environment.value(QStringLiteral("QUILLMERE_PROFILE"));
    if (named.isEmpty())
        return false;
    const QString folder = normalisedFolder(named);
    if (folder != normalisedFolder(profile) || folder == normalisedFolder(defaultProfileFolder()))
        return false;
    return developmentRelayBuild;
}

QProcessEnvironment serviceEnvironment(QProcessEnvironment environment, const BuildInfo &info, const QString &profile,
                                       bool developmentRelay)
{
    for (const char *name : {"ELECTRON_RUN_AS_NODE", "NODE_OPTIONS", "NODE_PATH"})
        environment.remove(QLatin1String(name));
    environment.remove(kDevelopmentRelayPreview);
    environment.remove(kDevelopmentRelayControls);
    if (developmentRelay)
        environment.insert(kDevelopmentRelayControls, QStringLiteral("1"));

    const bool qaBuild = info.isQaBuild();
    const bool localCandidate = info.isLocalReleaseCandidate();
    if (info.localAgentToolsEnabled()) {
        for (const char *name : kAgentPreviewSwitches)
            environment.insert(QLatin1String(name), QStringLiteral("1"));
    } else if (!qaBuild) {
        for (const char *name : kAgentPreviewSwitches)
            if (!developmentRelay || std::string_view(name) != "QUILLMERE_AGENT_COUNCIL_PREVIEW")
                environment.remove(QLatin1String(name));
    }

    if (info.taskVideoEnabled(environment))
        environment.insert(kTaskVideo, QStringLiteral("1"));
    else
        environment.remove(kTaskVideo);

    if (!qaBuild || localCandidate) {
        environment.remove(QStringLiteral("QUILLMERE_LOCAL_SYNC_DIRECTORY"));
        if (!developmentRelay)
            for (const char *name : DevelopmentRelayGate::phonePreviewSwitches)
                environment.remove(QLatin1String(name));
    }

    environment.insert(QStringLiteral("PWD"), QDir(profile).absolutePath());
    return environment;
}

QString defaultProfileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmere Native");
}

} // namespace quillmere
