#include "app/Profile.h"

#include "app/LaunchModes.h"
#include "service/ServiceFailure.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillmere;

namespace {

BuildInfo buildWith(const char *identifier, bool developmentRelay = false)
{
    pairwell::json::Value facts = pairwell::json::Value::object();
    if (identifier)
        facts["CFBundleIdentifier"] = identifier;
    if (developmentRelay)
        facts["QuillmereDevelopmentCloudBuild"] = true;
    return BuildInfo(facts);
}

class ProfileTest : public ::testing::Test
{
protected:
    QTemporaryDir base;
    ProfileRules rules(const char *identifier, const QString &chosen = {}, bool developmentRelay = false) const
    {
        QProcessEnvironment environment;
        if (!chosen.isNull())
            environment.insert(QStringLiteral("QUILLMERE_PROFILE"), chosen);
        return ProfileRules{
            .baseFolder = base.path(), .info = buildWith(identifier, developmentRelay), .environment = environment};
    }
    QString folder(const char *name) const { return QDir(base.path()).filePath(QString::fromUtf8(name)); }

    static std::string codeOf(const QString &profile, const ProfileRules &rules)
    {
        try {
            releaseProfile(acquireProfile(profile, rules));
            return "OK";
        } catch (const ServiceFailure &failure) {
            return failure.code;
        }
    }
};

} // namespace

TEST_F(ProfileTest, ChoosesTheFolderByFlavourAndEnvironment)
{
    const QString release = folder("Quillmere Native");
    QDir().mkpath(release);
    const QString link = folder("link-to-release");
    QFile::link(release, link);
    const QString other = folder("elsewhere");
    const struct
    {
        const char *identifier;
        bool developmentRelay;
        QString chosen;
        QString expected;
    } cases[] = {
        {"com.zembrosia.quillmere", false, {}, release},
        {nullptr, false, {}, release},
        {"com.zembrosia.quillmere.qa.build", false, {}, folder("Quillmere 2.0 Preview")},
        {"com.zembrosia.quillmere.qa.v1-1", false, {}, folder("Quillmere 1.1 Candidate")},
        {"com.zembrosia.quillmere.qa.v1-1", true, {}, folder("Quillmere Development QA")},
        {"com.zembrosia.quillmere", false, release, release},
        {"com.zembrosia.quillmere", false, other, other},
        {"com.zembrosia.quillmere.qa.build", false, release, folder("Quillmere 2.0 Preview")},
        {"com.zembrosia.quillmere.qa.build", false, link, folder("Quillmere 2.0 Preview")},
        {"com.zembrosia.quillmere.qa.build", false, other, other},
        {"com.zembrosia.quillmere", true, link, folder("Quillmere Development QA")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.identifier ? c.identifier : "(none)") + " " + c.chosen.toStdString());
        EXPECT_EQ(workspaceProfile(rules(c.identifier, c.chosen, c.developmentRelay)), c.expected);
    }
}

TEST_F(ProfileTest, LocksTheFolderForOneHolderAtATime)
{
    const auto release = rules("com.zembrosia.quillmere");
    const QString profile = folder("nested/Quillmere Native");
    const int fd = acquireProfile(profile, release);
    ASSERT_GE(fd, 0);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(profile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(QDir(profile).filePath(kLockFileName)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // A second open of the lock file, even in this process, is refused.
    EXPECT_EQ(codeOf(profile, release), "PROFILE_OPEN");

    // Children (the service) must not inherit the lock's descriptor.
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/self/fd/")});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(child.readAllStandardOutput().contains(kLockFileName));

    releaseProfile(fd);
    EXPECT_EQ(codeOf(profile, release), "OK");
}

TEST_F(ProfileTest, RefusesTheLegacyFolderAndALinkedLockFile)
{
    const auto release = rules("com.zembrosia.quillmere");
    const QString legacy = folder("Quillmere Prototype");
    QDir().mkpath(legacy);
    const QString legacyLink = folder("old");
    QFile::link(legacy, legacyLink);
    EXPECT_EQ(codeOf(legacy, release), "LEGACY_PROFILE");
    EXPECT_EQ(codeOf(legacyLink, release), "LEGACY_PROFILE");
    EXPECT_FALSE(QFile::exists(QDir(legacy).filePath(kLockFileName)));

    const QString profile = folder("linked");
    QDir().mkpath(profile);
    QFile target(folder("target"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    QFile::link(target.fileName(), QDir(profile).filePath(kLockFileName));
    EXPECT_EQ(codeOf(profile, release), "PROFILE_ACCESS");
}

TEST(LaunchModeTest, PicksTheModeFromWholeArguments)
{
    const struct
    {
        QStringList arguments;
        LaunchMode mode;
    } cases[] = {
        {{}, LaunchMode::window},
        {{"--daily-backup"}, LaunchMode::dailyBackup},
        {{"--background", "--daily-backup"}, LaunchMode::dailyBackup},
        {{"--background"}, LaunchMode::backgroundRelaunch},
        {{"--workspace-launch", "--background"}, LaunchMode::window},
        {{"--daily-backup=1", "--Background"}, LaunchMode::window},
    };
    for (const auto &c : cases)
        EXPECT_EQ(launchModeFor(c.arguments), c.mode) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(isBackgroundWindowLaunch({"--background", "--workspace-launch"}));
    EXPECT_FALSE(isBackgroundWindowLaunch({"--workspace-launch"}));
}

namespace {

// A stand-in service runtime: a script that records what it was given and
// exits with the status in the profile's "status" file.
ServiceBundle fakeBundle(const QString &root, bool withScript = true)
{
    QDir().mkpath(root + QStringLiteral("/lib/quillmere/helpers"));
    QDir().mkpath(root + QStringLiteral("/share/quillmere/service"));
    const QString runtime = root + QStringLiteral("/lib/quillmere/helpers/quillmere-service");
    QFile file(runtime);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "{ echo \"args=$1|$2\"; echo \"pwd=$PWD\"; echo \"node=${NODE_OPTIONS-unset}${NODE_PATH-unset}\"; "
               "echo \"keep=$KEEP_ME\"; } > \"$2/run.txt\"\n"
               "exit $(cat \"$2/status\" 2>/dev/null || echo 0)\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (withScript) {
        QFile script(root + QStringLiteral("/share/quillmere/service/backup-once.json"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    }
    return ServiceBundle::at(root, root + QStringLiteral("/bin/quillmere"));
}

} // namespace

TEST_F(ProfileTest, DailyBackupRunsTheServiceUnderTheLock)
{
    const QString profile = folder("profile");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUILLMERE_PROFILE"), profile);
    environment.insert(QStringLiteral("NODE_OPTIONS"), QStringLiteral("--inspect"));
    environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral("/x"));
    environment.insert(QStringLiteral("KEEP_ME"), QStringLiteral("yes"));
    const ProfileRules backupRules{
        .baseFolder = base.path(), .info = buildWith("com.zembrosia.quillmere"), .environment = environment};
    const ServiceBundle bundle = fakeBundle(folder("prefix"));

    // Nothing to back up: the folder is not even created.
    EXPECT_EQ(runDailyBackup(backupRules, bundle), 0);
    EXPECT_FALSE(QFileInfo::exists(profile));

    QDir().mkpath(profile);
    QFile database(QDir(profile).filePath(QStringLiteral("quillmere.sqlite")));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    EXPECT_EQ(runDailyBackup(backupRules, bundle), 0);
    QFile run(QDir(profile).filePath(QStringLiteral("run.txt")));
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    const QString seen = QString::fromUtf8(run.readAll());
    EXPECT_TRUE(seen.contains(QStringLiteral("backup-once.json|") + profile)) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("pwd=") + profile));
    EXPECT_TRUE(seen.contains(QStringLiteral("node=unsetunset")));
    EXPECT_TRUE(seen.contains(QStringLiteral("keep=yes")));

    QFile status(QDir(profile).filePath(QStringLiteral("status")));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write("3");
    status.close();
    EXPECT_EQ(runDailyBackup(backupRules, bundle), 3);

    // While the app holds the profile, the backup leaves it alone.
    const int held = acquireProfile(profile, backupRules);
    EXPECT_EQ(runDailyBackup(backupRules, bundle), 0);
    releaseProfile(held);

    // A broken install fails the run, and says why, instead of passing
    // silently.
    QStringList logged;
    {
        const quillmere::test::LogCapture log;
        EXPECT_EQ(runDailyBackup(backupRules, fakeBundle(folder("broken"), false)), 1);
        logged = log.lines();
    }
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains(QStringLiteral("workspace service is missing")))
        << logged.front().toStdString();
}
