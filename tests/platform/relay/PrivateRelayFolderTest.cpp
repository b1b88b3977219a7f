#include "platform/relay/PrivateRelayFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillmere::relay;
namespace fs = std::filesystem;

namespace {

fs::perms modeOf(const fs::path &path)
{
    return fs::symlink_status(path).permissions();
}

void touch(const fs::path &path)
{
    std::ofstream(path) << "left behind";
}

} // namespace

TEST(PrivateRelayFolder, IsTheUsersAloneAndSweptOfWhatACrashLeft)
{
    QTemporaryDir runtime, profile, elsewhere;
    const fs::path outside = fs::path(elsewhere.path().toStdString()) / "kept";
    touch(outside);
    // An older folder that others could enter is closed.
    const fs::path mine = fs::path(runtime.path().toStdString()) / "quillmere";
    fs::create_directory(mine);
    fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);

    const fs::path folder = privateRelayFolder(profile.path(), runtime.path());
    EXPECT_EQ(folder.parent_path(), mine);
    EXPECT_TRUE(folder.filename().string().starts_with("relay-"));
    fs::create_directories(folder / "half-written");
    touch(folder / "snapshot");
    touch(folder / "half-written" / "request");
    fs::create_symlink(outside, folder / "link");

    const mode_t umask = ::umask(022);
    EXPECT_EQ(preparePrivateRelayFolder(profile.path(), runtime.path()), folder);
    ::umask(umask);
    EXPECT_EQ(modeOf(mine), fs::perms::owner_all);
    EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(outside)) << "a link is removed, never followed";

    QTemporaryDir another;
    EXPECT_NE(privateRelayFolder(another.path(), runtime.path()), folder) << "one folder per profile";
}

TEST(PrivateRelayFolder, GoesInTheProfileWithoutARuntimeFolder)
{
    QTemporaryDir profile;
    const mode_t umask = ::umask(0);
    const fs::path folder = preparePrivateRelayFolder(profile.path(), QString());
    ::umask(umask);
    EXPECT_EQ(folder, fs::path(profile.path().toStdString()) / "relay-files");
    EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
    EXPECT_EQ(privateRelayFolder(profile.path(), QStringLiteral("relative/run")), folder)
        << "a runtime folder that is no absolute path is none";
}

TEST(PrivateRelayFolder, RefusesALinkInPlaceOfAFolder)
{
    QTemporaryDir runtime, profile, elsewhere;
    const fs::path target = fs::path(elsewhere.path().toStdString());
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    fs::permissions(target, open);
    fs::create_directory_symlink(target, fs::path(runtime.path().toStdString()) / "quillmere");
    try {
        preparePrivateRelayFolder(profile.path(), runtime.path());
        ADD_FAILURE() << "a link was taken for the folder";
    } catch (const PrivateRelayFolderError &e) {
        EXPECT_EQ(e.description(), "Quillmere couldn’t make a private folder for the relay’s files.");
    }
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(modeOf(target), open) << "the link's target is left as it was";
}
