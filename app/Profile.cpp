#include "app/Profile.h"

#include "service/ServiceFailure.h"
#include "service/WorkspaceLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Both folders with symbolic links resolved; a folder that does not exist yet
// compares by its clean absolute path.
QString resolved(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

bool sameFolder(const QString &a, const QString &b)
{
    return resolved(a) == resolved(b);
}

// The build facts keep the key the QUILLMERE_DEVELOPMENT_CLOUD_BUILD option
// writes: a build option packagers may set.
bool isDevelopmentRelayBuild(const BuildInfo &info)
{
    return info.flag("QuillmereDevelopmentCloudBuild");
}

// Creates the folder and its missing parents with mode 0700; an existing
// folder keeps its mode.
void makeFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path.at(i) != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            throw ProfileFolderError(errno, folder.toStdString());
    }
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ProfileFolderError(errno ? errno : ENOTDIR, folder.toStdString());
}

} // namespace

ProfileFolderError::ProfileFolderError(int error, std::string folder) : m_error(error), m_folder(std::move(folder)) {}

std::string ProfileFolderError::description() const
{
    return "The folder “" + m_folder + "” couldn’t be created: " + std::strerror(m_error) + ".";
}

ProfileRules ProfileRules::current()
{
    return ProfileRules{.baseFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                        .info = BuildInfo::application(),
                        .environment = QProcessEnvironment::systemEnvironment()};
}

QString defaultWorkspaceProfile(const ProfileRules &rules)
{
    const char *name = kReleaseProfileName;
    if (isDevelopmentRelayBuild(rules.info))
        name = "Quillmere Development QA";
    else if (rules.info.isLocalReleaseCandidate())
        name = "Quillmere 1.1 Candidate";
    else if (rules.info.isQaBuild())
        name = "Quillmere 2.0 Preview";
    return QDir(rules.baseFolder).filePath(QString::fromUtf8(name));
}

QString workspaceProfile(const ProfileRules &rules)
{
    if (!rules.environment.contains(QStringLiteral("QUILLMERE_PROFILE")))
        return defaultWorkspaceProfile(rules);
    const QString chosen = rules.environment.value(QStringLiteral("QUILLMERE_PROFILE"));
    // Test builds keep away from the release workspace even when pointed at it.
    const bool guarded = isDevelopmentRelayBuild(rules.info) || rules.info.isQaBuild();
    if (guarded && sameFolder(chosen, QDir(rules.baseFolder).filePath(QString::fromUtf8(kReleaseProfileName))))
        return defaultWorkspaceProfile(rules);
    return chosen;
}

int acquireProfile(const QString &profile, const ProfileRules &rules)
{
    makeFolder(profile);
    if (sameFolder(profile, QDir(rules.baseFolder).filePath(QString::fromUtf8(kLegacyProfileName))))
        throw ServiceFailure(error_code::legacyProfile,
                             "Copy the Electron workspace from Settings instead of opening it directly.");

    const QByteArray lockPath = QFile::encodeName(QDir(profile).filePath(QString::fromUtf8(kLockFileName)));
    // O_NOFOLLOW: a link planted in place of the lock file must not redirect
    // it; O_CLOEXEC: the service child must never inherit the lock.
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(lockPath.constData(), flags, 0600);
    if (fd < 0 && errno == EINTR)
        fd = ::open(lockPath.constData(), flags, 0600);
    if (fd < 0) {
        qCCritical(lcWorkspaceStartup, "Workspace lock file open failed (errno %d).", errno);
        throw ServiceFailure(error_code::profileAccess, "Could not open the native data folder.");
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        throw ServiceFailure(error_code::profileOpen, "This native workspace is already open.");
    throw ServiceFailure(error_code::profileAccess, "Could not lock the native data folder.");
}

void releaseProfile(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace quillmere
