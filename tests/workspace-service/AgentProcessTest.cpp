// An agent's process as the runner starts it: its own group, the user's
// environment less the app's, stderr in a private log, and nothing left
// behind once its group is ended.
#include "workspace-service/runner/AgentProcess.h"

#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/runner/Orphans.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
    EXPECT_EQ(::getsid(pid), pid);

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
