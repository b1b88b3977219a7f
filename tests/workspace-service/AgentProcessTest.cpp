// An agent's process as the runner starts it: its own group, the user's
// environment less the app's, stderr in a private log, and nothing left
// behind once its group is ended.
#include "workspace-service/runner/AgentProcess.h"

#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/process/ProcessGroup.h"
#include "workspace-service/runner/Orphans.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;

TEST(AgentEnvironment, KeepsTheUsersSignInAndDropsTheAppsOwn)
{
    QProcessEnvironment user;
    for (const char *kept : {"HOME", "PATH", "USER", "LANG", "XDG_CONFIG_HOME", "TERM", "https_proxy", "NO_PROXY",
                             "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "CODEX_HOME"})
        user.insert(kept, "kept");
    for (const char *dropped : {"QT_QPA_PLATFORM", "QTWEBENGINE_DISABLE_SANDBOX", "QML2_IMPORT_PATH",
                                "QUILLMERE_PROFILE", "QUILLMERE_AGENT_COUNCIL_PREVIEW", "QUILLMERE_RUN_ID", "PWD"})
        user.insert(dropped, "dropped");
    const auto env = agentEnvironment(user, {{"QM_MCP_TOKEN", "t"}});
    for (const QString &name : user.keys())
        EXPECT_EQ(env.contains(name), user.value(name) == "kept") << name.toStdString();
    EXPECT_EQ(env.value("QM_MCP_TOKEN"), "t");
}

TEST(AgentProcess, RunsInAGroupOfItsOwnThatEndsWhole)
{
    const auto dir = makeTempDir("agentprocess");
    // A marker of this process's own: other runs of this test may share the machine.
    const std::string marker = "run-under-test-" + std::to_string(::getpid());
    auto env = agentEnvironment(QProcessEnvironment::systemEnvironment(), {{kRunMarker, marker}});
    AgentProcess process;
    QByteArray out;
    std::optional<std::pair<int, bool>> exit;
    QObject::connect(&process, &AgentProcess::output, [&](const QByteArray &bytes) { out += bytes; });
    QObject::connect(&process, &AgentProcess::exited, [&](int code, bool crashed) { exit.emplace(code, crashed); });
    // A shell that starts a grandchild, as agents start shells and servers.
    ASSERT_TRUE(process.start({.program = "/bin/sh",
                               .arguments = {"-c", "echo started; echo oops >&2; sleep 60 & sleep 60"},
                               .workingDirectory = dir.string(),
                               .environment = env,
                               .logPath = dir / "runs" / "r" / "agent.log"}));
    ASSERT_TRUE(waitUntil([&] { return out.contains("started") && processesOfRuns({marker}).size() == 3; }));
    const pid_t pid = pid_t(process.pid());
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_EQ(::getsid(pid), ::getsid(0)) << "a session of its own is a scheduling group the kernel may starve";

    process.signalGroup(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return exit.has_value(); }));
    EXPECT_TRUE(exit->second);
    EXPECT_TRUE(waitUntil([&] { return processesOfRuns({marker}).empty(); }));

    struct stat st
    {
    };
    ASSERT_EQ(::stat((dir / "runs" / "r" / "agent.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream log(dir / "runs" / "r" / "agent.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "oops\n");
    EXPECT_EQ(process.stderrTail(), "oops\n");
    std::filesystem::remove_all(dir);
}

// A process that leaves the agent's group and session, drops the run marker
// and loses its parent at once (a daemon's way) still ends with the agent:
// when the agent ends by itself, when it is killed and when it is stopped.
// The service started from a terminal (a session holding one, as a shell's)
// lets go of it: neither it nor what it starts, in its session, reaches it.
TEST(AgentProcess, WhatTheServiceStartsHasNoTerminal)
{
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0
        || ::ptsname_r(terminal, name, sizeof name) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    // Exit codes: 0 as it should be, else the step that went otherwise.
    const pid_t session = ::fork();
    if (session == 0) {
        // Opened by a session leader, the terminal becomes the session's.
        if (::setsid() < 0 || ::open(name, O_RDWR) < 0)
            ::_exit(10);
        const pid_t service = ::fork();
        if (service == 0) {
            if (::open("/dev/tty", O_RDWR) < 0)
                ::_exit(11); // the terminal is there to let go of
            leaveControllingTerminal();
            if (::open("/dev/tty", O_RDWR) >= 0)
                ::_exit(12);
            const pid_t started = ::fork();
            if (started == 0) {
                ::setpgid(0, 0);
                ::_exit(::open("/dev/tty", O_RDWR) >= 0 ? 13 : 0);
            }
            int status = 0;
            ::waitpid(started, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 14);
        }
        int status = 0;
        ::waitpid(service, &status, 0);
        // Still the session's terminal: the leader kept it.
        ::_exit(::open("/dev/tty", O_RDWR) < 0 ? 15 : WIFEXITED(status) ? WEXITSTATUS(status) : 16);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(session, &status, 0), session);
    ::close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AgentProcess, WhatLeavesTheGroupEndsWithTheAgentAnyway)
{
    const std::string escape = "setsid sh -c 'env -u QUILLMERE_RUN_ID sleep 60 </dev/null >/dev/null 2>&1 & "
                               "echo escaped $!'";
    const struct
    {
        const char *name;
        std::string script;
        int signal; // none: the agent ends by itself
        std::pair<int, bool> exit;
    } cases[] = {
        {"an agent that ends", escape + "; exit 3", 0, {3, false}},
        {"an agent that is killed", escape + "; sleep 60", SIGKILL, {SIGKILL, true}},
        {"an agent that is stopped", escape + "; sleep 60", SIGTERM, {SIGTERM, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = makeTempDir("agentprocess");
        const std::string marker = "run-under-test-" + std::to_string(::getpid());
        AgentProcess process;
        QByteArray out;
        std::optional<std::pair<int, bool>> exit;
        QObject::connect(&process, &AgentProcess::output, [&](const QByteArray &bytes) { out += bytes; });
        QObject::connect(&process, &AgentProcess::exited, [&](int code, bool crashed) { exit.emplace(code, crashed); });
        ASSERT_TRUE(process.start({.program = "/bin/sh",
                                   .arguments = {"-c", c.script},
                                   .workingDirectory = dir.string(),
                                   .environment = agentEnvironment(QProcessEnvironment::systemEnvironment(),
                                                                   {{kRunMarker, marker}}),
                                   .logPath = dir / "agent.log"}));
        ASSERT_TRUE(waitUntil([&] { return out.contains("\n"); }));
        const pid_t escaped = pid_t(out.mid(out.indexOf(' ') + 1).trimmed().toInt());
        ASSERT_GT(escaped, 0) << out.toStdString();
        if (c.signal)
            process.signalGroup(c.signal);
        ASSERT_TRUE(waitUntil([&] { return exit.has_value(); }));
        EXPECT_EQ(*exit, c.exit);
        // Ended and reaped by the time the agent's end is told.
        EXPECT_NE(::kill(escaped, 0), 0);
        EXPECT_EQ(errno, ESRCH);
        std::filesystem::remove_all(dir);
    }
}

// While its reader pauses, an agent that floods fills its pipe and waits:
// what it writes is held in the kernel, never in the service.
TEST(AgentProcess, WhileItsOutputIsNotReadTheAgentWaitsToWrite)
{
    const auto dir = makeTempDir("agentprocess");
    AgentProcess process;
    qsizetype received = 0;
    bool exited = false;
    QObject::connect(&process, &AgentProcess::output, [&](const QByteArray &bytes) {
        received += bytes.size();
        process.setReading(false);
    });
    QObject::connect(&process, &AgentProcess::exited, [&] { exited = true; });
    constexpr qsizetype kFlood = 8 * 1024 * 1024;
    ASSERT_TRUE(process.start({.program = "/bin/sh",
                               .arguments = {"-c", "exec head -c " + std::to_string(kFlood) + " /dev/zero"},
                               .workingDirectory = dir.string(),
                               .environment = QProcessEnvironment::systemEnvironment(),
                               .logPath = dir / "agent.log"}));
    ASSERT_TRUE(waitUntil([&] { return received > 0; }));
    // The moment to look: the agent (under its reaper) waits in a write to
    // its full pipe, where the kernel says it sleeps or in which call, and
    // the loop has turned since.
    const std::function<bool(qint64)> waitsToWriteUnder = [&](qint64 pid) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::ifstream wchan(proc + "/wchan"), call(proc + "/syscall"),
            children(proc + "/task/" + std::to_string(pid) + "/children");
        std::string where, in;
        std::getline(wchan, where);
        std::getline(call, in);
        if (where.find("pipe_write") != std::string::npos || in.starts_with(std::to_string(SYS_write) + " "))
            return true;
        for (qint64 child; children >> child;)
            if (waitsToWriteUnder(child))
                return true;
        return false;
    };
    const auto waitsToWrite = [&] { return waitsToWriteUnder(process.pid()); };
    ASSERT_TRUE(waitUntil(waitsToWrite, quillmere::test::kProcessAnswerMs)) << "the agent never had to wait";
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(waitsToWrite());
    EXPECT_FALSE(exited) << "the agent went on writing while nothing read";
    EXPECT_LE(received, 4 * 64 * 1024);

    QObject::disconnect(&process, &AgentProcess::output, nullptr, nullptr);
    QObject::connect(&process, &AgentProcess::output, [&](const QByteArray &bytes) { received += bytes.size(); });
    process.setReading(true);
    ASSERT_TRUE(waitUntil([&] { return exited; }));
    EXPECT_EQ(received, kFlood);
    std::filesystem::remove_all(dir);
}

// An agent that closes its stdout is told apart from one that exits.
TEST(AgentProcess, TheEndOfItsOutputIsToldWhileItRuns)
{
    const auto dir = makeTempDir("agentprocess");
    AgentProcess process;
    QByteArray out;
    bool ended = false;
    bool exited = false;
    QObject::connect(&process, &AgentProcess::output, [&](const QByteArray &bytes) { out += bytes; });
    QObject::connect(&process, &AgentProcess::outputEnded, [&] { ended = true; });
    QObject::connect(&process, &AgentProcess::exited, [&] { exited = true; });
    ASSERT_TRUE(process.start({.program = "/bin/sh",
                               .arguments = {"-c", "echo last words; exec 1>&-; sleep 60"},
                               .workingDirectory = dir.string(),
                               .environment = QProcessEnvironment::systemEnvironment(),
                               .logPath = dir / "agent.log"}));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(out, "last words\n");
    EXPECT_FALSE(exited);
    EXPECT_TRUE(process.running());
    process.signalGroup(SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return exited; }));
    std::filesystem::remove_all(dir);
}

TEST(AgentProcess, AProgramThatCannotRunSaysWhy)
{
    const auto dir = makeTempDir("agentprocess");
    AgentProcess process;
    EXPECT_FALSE(process.start({.program = (dir / "missing").string(),
                                .arguments = {},
                                .workingDirectory = dir.string(),
                                .environment = QProcessEnvironment::systemEnvironment(),
                                .logPath = dir / "agent.log"}));
    EXPECT_FALSE(process.error().empty());
    std::filesystem::remove_all(dir);
}
