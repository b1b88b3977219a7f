// Contract checks against the pinned real agents (scripts/install-real-agents.sh),
// run without signing in, through the service's own supervisor: each run
// starts, reaches the agent's handshake and ends "failed" with the agent's own
// message, nothing hanging and no process left behind.
// Label "real-agents"; ./test.sh runs it when QUILLMERE_REAL_AGENTS=1.

#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/runner/Orphans.h"

#include <gtest/gtest.h>
#include <sstream>

namespace quillmere::workspace::test {
namespace {

struct Case
{
    const char *agent;
    const char *message;
    bool thread; // the agent opens its thread before it refuses
};

class RealAgents : public ServiceTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        const QString prefix = qEnvironmentVariable("QUILLMERE_REAL_AGENTS_DIR");
        if (prefix.isEmpty())
            GTEST_SKIP() << "QUILLMERE_REAL_AGENTS_DIR is not set (scripts/install-real-agents.sh prints it)";
        // The agents inherit this process's environment: HOME is the test
        // sandbox already, and keys from the caller's shell would sign them in.
        qputenv("PATH", (prefix + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toLocal8Bit());
        for (const char *name :
             {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY", "CODEX_API_KEY", "GEMINI_API_KEY",
              "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA"})
            qunsetenv(name);
        ServiceTest::SetUp();
        std::vector<std::filesystem::path> tools;
        std::stringstream path(qEnvironmentVariable("PATH").toStdString());
        for (std::string folder; std::getline(path, folder, ':');)
            if (!folder.empty())
                tools.emplace_back(folder);
        reopen(tools);
        work = profile.parent_path() / "work";
        std::filesystem::create_directories(work);
        ok("set_connection", {{"enabled", true}});
        ok("set_agent_settings",
           {{"defaultAgent", "claude-code"}, {"workingFolder", work.string()}, {"permissionMode", "manual"}});
    }

    void configure(WorkspaceService::Options &options) override { options.adapters = agents::makeAdapter; }

    Value runOf(const std::string &taskId)
    {
        const Value s = snapshot();
        for (const auto &run : s["agentRuns"])
            if (run["taskId"] == taskId)
                return run;
        return nullptr;
    }

    std::filesystem::path work;
};

TEST_P(RealAgents, ASignedOutRunReachesTheHandshakeAndFailsWithTheAgentsOwnWords)
{
    const Case c = GetParam();
    const Value t = task(board("Contract"), "Say hello");
    ok("move_task", {{"id", t["id"]},
                     {"expectedRevision", t["revision"]},
                     {"status", "Sent to agent"},
                     {"agent", c.agent},
                     {"dispatchComment", "Say hello"}});
    ASSERT_TRUE(waitUntil([&] { return runOf(t["id"]).value("state", "") == "failed"; }, 120'000))
        << "the run stayed " << runOf(t["id"]).dump();
    const Value run = runOf(t["id"]);
    EXPECT_EQ(run["summary"], c.message);
    EXPECT_EQ(run.contains("threadId"), c.thread);
    EXPECT_TRUE(waitUntil([&] { return processesOfRuns({run["id"].get<std::string>()}).empty(); },
                          quillmere::test::kProcessAnswerMs))
        << "a process of the run outlived it";
}

INSTANTIATE_TEST_SUITE_P(
    Pinned, RealAgents,
    ::testing::Values(Case{"claude-code", "Not logged in · Please run /login", true},
                      Case{"codex", "Not logged in. Run “codex login” in a terminal, then try again.", true},
                      // Gemini refuses the session itself.
                      Case{"gemini", "Gemini API key is missing or not configured.", false}),
    [](const auto &info) {
        std::string name = info.param.agent;
        std::erase(name, '-');
        return name;
    });

} // namespace
} // namespace quillmere::workspace::test
