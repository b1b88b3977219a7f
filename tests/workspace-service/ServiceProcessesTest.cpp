// Programs the service runs to their end (version probes, git): nothing
// they start outlives them, and a probe sees only the agents' environment.
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/Wait.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "tests/workspace-service/ServiceProcess.h"
#include "workspace-service/agents/RuntimeProbe.h"
#include "workspace-service/git/Git.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillmere::workspace;
using namespace quillmere::workspace::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A line that starts a child meant to outlive the script and notes its pid.
std::string lingeringChild(const fs::path &pidFile)
{
    return "sleep 300 &\necho $! > '" + pidFile.string() + "'";
}

std::string read(const fs::path &file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void expectEnded(const fs::path &pidFile)
{
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(pidFile) && !read(pidFile).empty(); }, quillmere::test::kProcessAnswerMs));
    const pid_t child = std::stoi(read(pidFile));
    EXPECT_TRUE(waitUntil([&] { return quillmere::test::processEnded(child); }, quillmere::test::kProcessAnswerMs))
        << "the child " << child << " outlived its parent";
    if (!quillmere::test::processEnded(child))
        ::kill(child, SIGKILL);
}

class ServiceProcesses : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        tools = profile.parent_path() / "tools";
        fs::create_directories(tools);
    }

    fs::path tools;
};

} // namespace

TEST_F(ServiceProcesses, AVersionProbeRunsAsAnAgentDoesAndLeavesNothingBehind)
{
    writeScript(tools / "claude", "env > '" + (tools / "env").string() + "'\n" + lingeringChild(tools / "child")
                                      + "\necho '2.1.0 (Claude Code)'");
    reopen({tools});
    qputenv("QUILLMERE_PROFILE", QByteArray::fromStdString(profile.string()));
    const Value status = ok("agent_runtime_status");
    qunsetenv("QUILLMERE_PROFILE");
    EXPECT_EQ(status["claude-code"], (Value{{"installed", true}, {"version", "2.1.0"}}));
    expectEnded(tools / "child");

    // The agents' environment: the app's own and Qt's variables are gone,
    // the user's stay.
    const std::string env = read(tools / "env");
    EXPECT_EQ(env.find("QUILLMERE_PROFILE="), std::string::npos) << env;
    EXPECT_EQ(env.find("QT_QPA_PLATFORM="), std::string::npos) << env;
    EXPECT_NE(env.find("HOME="), std::string::npos) << env;

    // One that never answers is ended whole when its time is up.
    writeScript(tools / "codex", lingeringChild(tools / "codex-child") + "\nexec sleep 300");
    quillmere::agents::RuntimeProbe impatient(std::chrono::steady_clock::now, 300ms, 30s);
    EXPECT_EQ(
        quillmere::test::await(impatient.status((tools / "codex").string(), QProcessEnvironment::systemEnvironment())),
        (quillmere::agents::RuntimeInfo{true, std::nullopt}));
    expectEnded(tools / "codex-child");
}

TEST_F(ServiceProcesses, GitThatTakesTooLongIsEndedWithEverythingItStarted)
{
    writeScript(tools / "git", lingeringChild(tools / "child") + "\nexec sleep 300");
    Git git({tools});
    const GitResult result = quillmere::test::await(
        git.run(GitCommand{.arguments = {"status"}, .folder = tools, .access = GitAccess::read, .timeout = 300ms}));
    EXPECT_EQ(result.ending, CommandResult::Ending::timedOut);
    EXPECT_EQ(result.failure(), "Git didn’t finish within 300 milliseconds, so Quillmere stopped it.");
    expectEnded(tools / "child");
}

// The service killed while a command it runs has started a process of its
// own: the group's keeper ends what is left. The keeper is the small program
// beside the service, not a copy of the service made for each command.
TEST_F(ServiceProcesses, WhatACommandStartedEndsWhenTheServiceIsKilled)
{
    writeScript(tools / "claude", lingeringChild(tools / "child") + "\nexec sleep 300");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       QString::fromStdString(tools.string()) + QStringLiteral(":/usr/bin:/bin"));
    ServiceProcess process(profile, environment);
    process.send("1", "agent_runtime_status", Value::object());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(tools / "child") && !read(tools / "child").empty(); },
                          quillmere::test::kProcessAnswerMs));
    const pid_t group = ::getpgid(std::stoi(read(tools / "child")));
    ASSERT_GT(group, 0);
    std::vector<std::string> members;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || ::getpgid(std::stoi(name)) != group)
            continue;
        std::error_code error;
        members.push_back(fs::read_symlink(entry.path() / "exe", error).filename().string());
    }
    EXPECT_EQ(std::count(members.begin(), members.end(), "quillmere-group-keeper"), 1)
        << testing::PrintToString(members);

    process.kill();
    expectEnded(tools / "child");
}

// Quitting while git makes a task's checkout: git ends with everything it
// started, and the request waiting on it is never answered (there is
// nobody left to answer), without touching what has gone.
TEST_F(ServiceProcesses, AServiceThatEndsWhileGitWorksLeavesNothingRunning)
{
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty());
    writeScript(tools / "git", "case \" $* \" in *\" worktree add \"*) " + lingeringChild(tools / "child")
                                   + "; wait;; esac\nexec '" + realGit.toStdString() + "' \"$@\"");
    writeScript(tools / "claude", "exit 0");
    const fs::path repo = profile.parent_path() / "repo";
    fs::create_directories(repo);
    for (const QStringList &args :
         {QStringList{"init", "-q"}, QStringList{"commit", "-q", "--allow-empty", "-m", "x"}}) {
        QProcess git;
        git.setWorkingDirectory(QString::fromStdString(repo.string()));
        git.start(realGit, QStringList{"-c", "user.name=Q", "-c", "user.email=q@example.invalid"} + args);
        ASSERT_TRUE(git.waitForFinished(quillmere::test::kProcessAnswerMs));
    }
    reopen({tools});
    ok("set_connection", {{"enabled", true}});
    ok("set_agent_settings",
       {{"defaultAgent", "claude-code"}, {"workingFolder", repo.string()}, {"permissionMode", "manual"}});
    const Value t = task(board("Home"), "Quit meanwhile");

    auto out = service->handle("native_start_isolated_task", {{"id", t["id"]},
                                                              {"expectedRevision", t["revision"]},
                                                              {"status", "Sent to agent"},
                                                              {"agent", "claude-code"},
                                                              {"requestKey", "mac:quit"}});
    ASSERT_TRUE(out.later);
    bool answered = false;
    out.later([&](WorkspaceService::Outcome) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return fs::exists(tools / "child") && !read(tools / "child").empty(); },
                          quillmere::test::kProcessAnswerMs));
    service.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    expectEnded(tools / "child");
}

// A service killed on a loaded machine may take longer than any fixed wait
// to let go of its end of the lifeline (its memory torn down first): the
// keeper of a command whose leader died with it still ends what the
// command left in its group, once the service is gone.
TEST_F(ServiceProcesses, AKeeperEndsItsGroupHoweverLongTheServiceTakesToGo)
{
    int lifeline[2];
    ASSERT_EQ(::pipe2(lifeline, O_CLOEXEC), 0);
    const std::string keeper = (fs::path(QUILLMERE_SERVICE_EXE).parent_path() / "quillmere-group-keeper").string();
    const std::string readEnd = std::to_string(lifeline[0]);
    const std::string script = "sleep 300 &\necho $! > '" + (tools / "child").string() + "'";
    // Everything the children need is made before the fork.
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::setpgid(0, 0);
        ::fcntl(lifeline[0], F_SETFD, 0);
        // Written by hand: between fork and exec only what is safe there.
        char leaderText[16] = {};
        char *end = leaderText + sizeof leaderText - 1;
        for (pid_t pid = ::getpid(); pid > 0; pid /= 10)
            *--end = char('0' + pid % 10);
        if (::fork() == 0) {
            ::execl(keeper.c_str(), keeper.c_str(), readEnd.c_str(), end, nullptr);
            ::_exit(127);
        }
        // The command: it leaves a process in its group and ends, as the
        // service's death ends it.
        ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(lifeline[0]);
    ::waitpid(leader, nullptr, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(tools / "child") && !read(tools / "child").empty(); }));
    // The service's end of the lifeline closes well after the leader died.
    std::this_thread::sleep_for(6s);
    ::close(lifeline[1]);
    expectEnded(tools / "child");
}
