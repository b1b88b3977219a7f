#include "platform/relay/PrivateRelayFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quillmere::relay {

namespace {

[[noreturn]] void fail(const char *what, const std::filesystem::path &path, int error)
{
    throw PrivateRelayFolderError(std::string(what) + " " + path.string() + ": "
                                  + std::error_code(error, std::generic_category()).message());
}

// Makes `folder` (its parent must exist) or takes the one there, as long as
// it is a folder of this user and no link; leaves it 0700.
void makePrivate(const std::filesystem::path &folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create folder", folder, errno);
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0)
        fail("cannot read folder", folder, errno);
    if (!S_ISDIR(info.st_mode))
        fail("not a folder", folder, ENOTDIR);
    if (info.st_uid != ::getuid())
        fail("folder of another user", folder, EPERM);
    // The umask may have taken bits from the mode, or an older folder kept more.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        fail("cannot restrict folder", folder, errno);
}

QString profileDigest(const QString &profile)
{
    const QFileInfo info(profile);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

bool usable(const QString &runtimeFolder)
{
    return !runtimeFolder.isEmpty() && QDir::isAbsolutePath(runtimeFolder);
}

} // namespace

std::string PrivateRelayFolderError::description() const
{
    return "Quillmere couldn’t make a private folder for the relay’s files.";
}

std::filesystem::path privateRelayFolder(const QString &profile, const QString &runtimeFolder)
{
    if (usable(runtimeFolder))
        return std::filesystem::path(runtimeFolder.toStdString()) / "quillmere"
               / ("relay-" + profileDigest(profile).toStdString());
    return std::filesystem::path(QDir(profile).absolutePath().toStdString()) / "relay-files";
}

std::filesystem::path preparePrivateRelayFolder(const QString &profile, const QString &runtimeFolder)
{
    const std::filesystem::path folder = privateRelayFolder(profile, runtimeFolder);
    if (usable(runtimeFolder))
        makePrivate(folder.parent_path());
    makePrivate(folder);
    std::error_code error;
    std::vector<std::filesystem::path> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        left.push_back(entry.path());
    if (error)
        fail("cannot sweep folder", folder, error.value());
    // A link is removed, never followed.
    for (const auto &path : left)
        if (std::filesystem::remove_all(path, error); error)
            fail("cannot sweep folder", path, error.value());
    return folder;
}

} // namespace quillmere::relay
