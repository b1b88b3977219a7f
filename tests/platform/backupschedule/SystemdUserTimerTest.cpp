#include "platform/backupschedule/SystemdUserTimer.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

using namespace systemd_units;

// A temporary XDG_CONFIG_HOME and XDG_RUNTIME_DIR, and a systemctl that
// records what it was asked.
class SystemdUserTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        m_config = qgetenv("XDG_CONFIG_HOME");
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(root.filePath(QStringLiteral("run")));
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", m_config);
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    }

    // The user manager's socket, as far as the layer looks for it.
    void startManager()
    {
        QDir().mkpath(root.filePath(QStringLiteral("run/systemd")));
        QFile socket(root.filePath(QStringLiteral("run/systemd/private")));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    SystemctlRunner recorder()
    {
        return {.start = [this](QStringList args) -> QCoro::Task<CommandResult> {
            asked.push_back(args);
            co_return CommandResult{.exitCode = 0, .output = {}};
        }};
    }
    QString unit(const char *name) const { return root.filePath(QStringLiteral("config/systemd/user/")) + name; }
    static int tool(const QString &program, const QStringList &args, QString *output = nullptr)
    {
        QProcess process;
        process.start(program, args);
        process.waitForFinished(20000);
        if (output)
            *output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Awaits a task that the recorder lets finish at once; rethrows its failure.
    static void finish(QCoro::Task<> task)
    {
        quillmere::test::Started started(std::move(task));
        EXPECT_TRUE(started.done()) << "the recorded runner answers at once";
        if (const std::exception_ptr failure = started.finish())
            std::rethrow_exception(failure);
    }

    QTemporaryDir root;
    std::vector<QStringList> asked;

private:
    QByteArray m_config;
    QByteArray m_runtime;
};

TEST_F(SystemdUserTimerTest, UnitsCarryThePathSystemdReadsBackAndVerify)
{
    startManager();
    struct Case
    {
        const char *why;
        QString folder;   // holds an executable called "quillmere"
        const char *line; // the ExecStart= line expected, the folder written as %1
    };
    const Case cases[] = {
        {"blanks", QStringLiteral("my apps"), "ExecStart=\"%1/quillmere\" \"--daily-backup\""},
        {"a percent sign", QStringLiteral("100% apps"), "ExecStart=\"%1/quillmere\" \"--daily-backup\""},
        {"a dollar sign", QStringLiteral("a$HOME"), "ExecStart=\"%1/quillmere\" \"--daily-backup\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QString folder = root.filePath(QStringLiteral("bin/") + c.folder);
        const QString executable = folder + QStringLiteral("/quillmere");
        QDir().mkpath(folder);
        QFile program(executable);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);

        SystemdUserTimer timer(executable, recorder());
        asked.clear();
        finish(timer.schedule());
        QFile service(unit(kService));
        ASSERT_TRUE(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        QString escapedFolder = folder;
        escapedFolder.replace(QLatin1Char('%'), QStringLiteral("%%"));
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.line).arg(escapedFolder))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Type=oneshot")));
        EXPECT_FALSE(text.contains(QStringLiteral("DISPLAY"))) << "no display variable";
        EXPECT_EQ(QFileInfo(unit(kTimer)).permissions() & QFileDevice::WriteOther, 0);
        const std::vector<QStringList> expected{{QStringLiteral("daemon-reload")},
                                                {QStringLiteral("enable"), QStringLiteral("--now"), kTimer}};
        EXPECT_EQ(asked, expected);

        QString output;
        EXPECT_EQ(tool(QStringLiteral("systemd-analyze"),
                       {QStringLiteral("verify"), QStringLiteral("--user"), unit(kService), unit(kTimer)}, &output),
                  0)
            << output.toStdString();
    }
    QString output;
    EXPECT_EQ(
        tool(QStringLiteral("systemd-analyze"), {QStringLiteral("calendar"), QString::fromLatin1(kSchedule)}, &output),
        0)
        << output.toStdString();
    EXPECT_TRUE(timerUnit().contains(QStringLiteral("Persistent=true")));
    EXPECT_TRUE(timerUnit().contains(QStringLiteral("WantedBy=timers.target")));
    EXPECT_FALSE(executableWord(QStringLiteral("/opt/it's/quillmere"))) << "systemd refuses quotes in a command";
    EXPECT_FALSE(executableWord(QStringLiteral("/opt/a\\b/quillmere")));
    EXPECT_EQ(quotedWord(QStringLiteral("a \"b\" \\ 5% $x")), QStringLiteral("\"a \\\"b\\\" \\\\ 5%% $$x\""));
}

TEST_F(SystemdUserTimerTest, TheStatusComesFromTheFilesAndRealSystemctlEnables)
{
    SystemdUserTimer timer(QStringLiteral("/usr/bin/true"), recorder());
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notFound) << "no user manager";
    EXPECT_THROW(finish(timer.schedule()), BackupScheduleError);
    EXPECT_FALSE(QFileInfo::exists(unit(kService))) << "nothing is written without a manager";
    EXPECT_TRUE(asked.empty());

    startManager();
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notRegistered);
    finish(timer.schedule());
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notRegistered) << "the recorder enabled nothing";

    // systemctl enables and disables unit files without a running manager.
    const QStringList user{QStringLiteral("--user")};
    EXPECT_EQ(tool(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("enable"), kTimer}), 0);
    EXPECT_EQ(timer.status(), BackupScheduleStatus::enabled);
    EXPECT_EQ(tool(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("is-enabled"), kTimer}), 0);
    EXPECT_EQ(tool(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("disable"), kTimer}), 0);
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notRegistered);

    // A link that points at another timer is not ours.
    const QString wants = root.filePath(QStringLiteral("config/systemd/user/timers.target.wants"));
    QDir().mkpath(wants);
    QFile::link(root.filePath(QStringLiteral("elsewhere.timer")), wants + QLatin1Char('/') + kTimer);
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notRegistered);
}

TEST_F(SystemdUserTimerTest, UnregisteringDisablesRemovesAndReloads)
{
    startManager();
    SystemdUserTimer timer(QStringLiteral("/usr/bin/true"), recorder());
    finish(timer.schedule());
    asked.clear();
    finish(timer.unschedule());
    const std::vector<QStringList> expected{{QStringLiteral("disable"), QStringLiteral("--now"), kTimer},
                                            {QStringLiteral("daemon-reload")}};
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(QFileInfo::exists(unit(kService)));
    EXPECT_FALSE(QFileInfo::exists(unit(kTimer)));

    QFile::remove(root.filePath(QStringLiteral("run/systemd/private")));
    asked.clear();
    finish(timer.unschedule());
    const std::vector<QStringList> plain{{QStringLiteral("disable"), kTimer}};
    EXPECT_EQ(asked, plain) << "without a manager: a plain disable, no reload";
}

TEST_F(SystemdUserTimerTest, RegisteringLeavesTheEventLoopRunningWhileSystemctlWorks)
{
    startManager();
    // A systemctl that takes its time, as one waiting on a busy user manager does.
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString log = root.filePath(QStringLiteral("systemctl.log"));
    QFile fake(bin + QStringLiteral("/systemctl"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho \"$@\" >> \"$SYSTEMCTL_LOG\"\nsleep 0.5\n");
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    qputenv("SYSTEMCTL_LOG", log.toUtf8());

    SystemdUserTimer timer(QStringLiteral("/usr/bin/true"));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    std::string failure;
    const int ticksBefore = ticks;
    const std::exception_ptr error =
        quillmere::test::run([](SystemdUserTimer &timer, std::string &failure) -> QCoro::Task<> {
            try {
                co_await timer.schedule();
            } catch (const BackupScheduleError &e) {
                failure = e.description();
            }
        }(timer, failure));
    qputenv("PATH", path);
    qunsetenv("SYSTEMCTL_LOG");

    EXPECT_FALSE(error);
    EXPECT_EQ(failure, "");
    EXPECT_GE(ticks - ticksBefore, 20) << "the timer fired while systemctl ran for a second";
    QFile asked(log);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), QByteArray("--user daemon-reload\n--user enable --now ") + kTimer + '\n');
    EXPECT_EQ(timer.status(), BackupScheduleStatus::notRegistered) << "the fake enabled nothing";
}

} // namespace
} // namespace quillmere::platform
