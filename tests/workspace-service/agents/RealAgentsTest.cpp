// Contract checks against the pinned real agents (scripts/install-real-agents.sh),
// run without signing in: each run starts, reaches the agent's handshake and
// ends failed with the agent's own message, with no process left behind.
// Label "real-agents"; ./test.sh runs it when QUILLMERE_REAL_AGENTS=1.

#include "tests/workspace-service/agents/AdapterDriver.h"
#include "tests/workspace-service/agents/AdapterTesting.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;
using namespace std::chrono_literals;

QProcessEnvironment signedOutEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString prefix = qEnvironmentVariable("QUILLMERE_REAL_AGENTS_DIR");
    env.insert(QStringLiteral("PATH"), prefix + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    // HOME is the test sandbox already; keys from the caller's shell would sign the tools in.
    for (const char *name : {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY", "CODEX_API_KEY",
                             "GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA"})
        env.remove(QString::fromLatin1(name));
    return env;
}

struct Case
{
    Agent agent;
    std::string message;
};

class RealAgents : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLMERE_REAL_AGENTS_DIR"))
            GTEST_SKIP() << "QUILLMERE_REAL_AGENTS_DIR is not set (scripts/install-real-agents.sh prints it)";
    }
};

TEST_P(RealAgents, ASignedOutRunReachesTheHandshakeAndFailsWithTheAgentsOwnWords)
{
    const Case c = GetParam();
    QTemporaryDir folder;
    RunSpec spec = runSpec(c.agent);
    spec.cwd = folder.path().toStdString();
    spec.runFolder = folder.path().toStdString();
    spec.prompt = "Say hello";
    spec.mcp = McpGrant{.url = "http://127.0.0.1:9/mcp", .token = "contract-check-token"};

    AdapterDriver driver(makeAdapter(c.agent));
    ASSERT_TRUE(driver.start(spec, signedOutEnvironment()));
    // Every agent closes once its input closes; the adapters close it on failure.
    ASSERT_TRUE(driver.waitForExit(90s)) << "the agent kept running";

    const auto threads = only<ThreadIdSignal>(driver.runSignals());
    if (c.agent != Agent::gemini) { // Gemini refuses the session itself
        ASSERT_EQ(threads.size(), 1u);
    }
    const auto exit = only<ExitSignal>(driver.runSignals());
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_TRUE(exit[0].failed);
    EXPECT_EQ(exit[0].message, c.message);

    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        gone = !driver.groupAlive();
        if (!gone)
            QThread::msleep(20);
    }
    EXPECT_TRUE(gone) << "a process of the agent's group outlived it";
}

INSTANTIATE_TEST_SUITE_P(Pinned, RealAgents,
                         ::testing::Values(Case{Agent::claude, "Not logged in · Please run /login"},
                                           Case{Agent::codex, "Not logged in. Run “codex login” in a terminal, then try again."},
                                           Case{Agent::gemini, "Gemini API key is missing or not configured."}),
                         [](const auto &info) { return std::string(displayTitle(info.param.agent)); });

} // namespace
} // namespace quillmere::agents
