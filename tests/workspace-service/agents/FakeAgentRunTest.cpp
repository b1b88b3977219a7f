// The adapters against a real process: the fake agent on a temporary PATH,
// started and fed by the test's minimal driver.

#include "tests/support/Deadlines.h"
#include "tests/support/Wait.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/agents/AdapterDriver.h"
#include "tests/workspace-service/agents/AdapterTesting.h"
#include "workspace-service/agents/OneShot.h"
#include "workspace-service/agents/RuntimeProbe.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>

namespace quillmere::agents {
namespace {

using namespace test;
using namespace std::chrono_literals;
using quillmere::test::FakeAgent;

class FakeAgentRun : public ::testing::Test
{
protected:
    RunSetup setup(Agent agent)
    {
        RunSetup s = runSetup(agent);
        s.cwd = m_folder.path().toStdString();
        s.runFolder = m_folder.path().toStdString();
        s.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "run-grant-token"};
        return s;
    }

    QTemporaryDir m_folder;
    FakeAgent m_fake;
};

const Json kClaudeInit{{"type", "system"}, {"subtype", "init"}, {"session_id", "5a1e"}};

template <class T> bool has(const std::vector<RunSignal> &list)
{
    return !only<T>(list).empty();
}

bool phaseSeen(const std::vector<RunSignal> &list, RunPhase phase)
{
    for (const auto &s : only<StateSignal>(list))
        if (s.phase == phase)
            return true;
    return false;
}

TEST_F(FakeAgentRun, AClaudeTurnRunsToItsEndAndTheTokenNeverReachesTheCommandLine)
{
    m_fake.script({
        {{"expect", {{"type", "control_request"}, {"request", {{"subtype", "initialize"}}}}}, {"capture", {{"init", "/request_id"}}}},
        {{"out", {{"type", "control_response"}, {"response", {{"subtype", "success"}, {"request_id", "{{init}}"}}}}}},
        {{"expect", {{"type", "user"}, {"message", {{"content", "Fix the failing test"}}}}}},
        {{"out", kClaudeInit}},
        {{"out", {{"type", "control_request"}, {"request_id", "req_1"},
                  {"request", {{"subtype", "can_use_tool"}, {"tool_name", "Bash"}, {"input", {{"command", "ls"}}}}}}}},
        {{"expect", {{"type", "control_response"}, {"response", {{"request_id", "req_1"}, {"response", {{"behavior", "allow"}, {"updatedInput", {{"command", "ls"}}}}}}}}}},
        {{"out", {{"type", "assistant"}, {"message", {{"id", "m1"}, {"content", {{{"type", "text"}, {"text", "Done."}}}}}}}}},
        {{"out", {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "Done."}}}},
        {{"waitEof", true}},
    });
    AdapterDriver driver(makeAdapter(Agent::claude));
    ASSERT_TRUE(driver.start(setup(Agent::claude), m_fake.environment()));
    ASSERT_TRUE(driver.waitFor(has<ApprovalSignal>, 10s));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(driver.pid()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cmdline.readAll().contains("run-grant-token"));

    driver.apply(driver.adapter().answer("req_1", {.allow = true, .answers = {}}));
    ASSERT_TRUE(driver.waitFor([](const auto &l) { return phaseSeen(l, RunPhase::turnEnded); }, 10s));
    EXPECT_EQ(only<MessageSignal>(driver.runSignals()).at(0).text, "Done.");
    driver.process().closeWriteChannel();
    ASSERT_TRUE(driver.waitForExit(10s));
    EXPECT_FALSE(only<ExitSignal>(driver.runSignals()).at(0).failed);

    const auto records = m_fake.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["protocol"], "claude-stream-json");
    EXPECT_EQ(records[0]["cwd"], m_folder.path().toStdString());
    EXPECT_EQ(records[0]["argv"].dump().find("run-grant-token"), std::string::npos);
    QFile config(m_folder.filePath(QStringLiteral("mcp-config.json")));
    EXPECT_EQ(config.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

TEST_F(FakeAgentRun, CodexAndGeminiFindTheGrantOutsideTheirArguments)
{
    m_fake.script({
        {{"expect", {{"method", "initialize"}}}},
        {{"out", {{"id", 0}, {"result", Json::object()}}}},
        {{"expect", {{"method", "initialized"}}}},
        {{"expect", {{"id", 1}, {"method", "account/read"}}}},
        {{"expect", {{"id", 2}, {"method", "thread/start"}, {"params", {{"config", {{"mcp_servers", {{"quillmere", {{"bearer_token_env_var", "QM_MCP_TOKEN"}}}}}}}}}}}},
        {{"out", {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}}}}}},
        {{"out", {{"id", 2}, {"result", {{"thread", {{"id", "thr_1"}}}}}}}},
        {{"expect", {{"id", 3}, {"method", "model/list"}}}},
        {{"expect", {{"id", 4}, {"method", "turn/start"}}}},
        {{"out", {{"method", "turn/started"}, {"params", {{"turn", {{"id", "turn_1"}}}}}}}},
        {{"out", {{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_1"}, {"status", "completed"}}}}}}}},
        {{"waitEof", true}},
    }, "codex");
    m_fake.script({
        {{"expect", {{"method", "initialize"}}}},
        {{"out", {{"jsonrpc", "2.0"}, {"id", 0}, {"result", {{"protocolVersion", 1}}}}}},
        {{"expect", {{"method", "session/new"}, {"params", {{"mcpServers", {{{"headers", {{{"name", "Authorization"}, {"value", "Bearer run-grant-token"}}}}}}}}}}}},
        {{"out", {{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"sessionId", "s1"}}}}}},
        {{"expect", {{"method", "session/prompt"}}}},
        {{"out", {{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"stopReason", "end_turn"}}}}}},
        {{"waitEof", true}},
    }, "gemini");
    for (Agent agent : {Agent::codex, Agent::gemini}) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(agent)));
        AdapterDriver driver(makeAdapter(agent));
        // The pinned Codex, without goals: the request ids above are its.
        QProcessEnvironment environment = m_fake.environment();
        environment.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_GOALS"), QStringLiteral("0"));
        ASSERT_TRUE(driver.start(setup(agent), environment));
        ASSERT_TRUE(driver.waitFor([](const auto &l) { return phaseSeen(l, RunPhase::turnEnded); }, 10s));
        driver.apply(driver.adapter().interrupt()); // idle: ends the process
        ASSERT_TRUE(driver.waitForExit(10s));
        EXPECT_FALSE(only<ExitSignal>(driver.runSignals()).at(0).failed) << only<ExitSignal>(driver.runSignals()).at(0).message;
    }
    const auto records = m_fake.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["protocol"], "codex-app-server");
    EXPECT_EQ(records[0]["env"]["QM_MCP_TOKEN"].get<std::string>().rfind("sha256:", 0), 0u);
    EXPECT_EQ(records[1]["protocol"], "acp");
    for (const auto &r : records)
        EXPECT_EQ(r["argv"].dump().find("run-grant-token"), std::string::npos);
}

TEST_F(FakeAgentRun, BrokenAgentsEndTheRunFailedWithAMessageThatSaysWhatHappened)
{
    const Json prelude[] = {
        {{"expect", {{"type", "control_request"}}}},
        {{"out", kClaudeInit}},
    };
    const struct
    {
        const char *why;
        Json step;
        const char *message;
    } cases[] = {
        {"a crash mid-turn", {{"signal", SIGKILL}}, "Claude Code was ended by signal 9 before it finished its turn."},
        {"an exit mid-line", {{"raw", "{\"type\":\"assis"}}, "isn’t part of its protocol"},
        {"garbage", {{"out", "Traceback (most recent call last):"}}, "isn’t part of its protocol"},
        {"an over-long line", {{"longLine", 9 * 1024 * 1024}}, "wrote a line longer than 8 MiB"},
        {"an unexpected answer", {{"expect", {{"type", "never-sent"}}}}, "fake-agent: expected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Json> steps(std::begin(prelude), std::end(prelude));
        steps.push_back(c.step);
        m_fake.script(steps);
        AdapterDriver driver(makeAdapter(Agent::claude));
        ASSERT_TRUE(driver.start(setup(Agent::claude), m_fake.environment()));
        driver.waitFor([](const auto &l) { return has<ErrorSignal>(l); }, 10s);
        if (!driver.exited())
            driver.killGroup(SIGKILL); // what the supervisor does after a fatal error
        ASSERT_TRUE(driver.waitForExit(10s));
        const auto exit = only<ExitSignal>(driver.runSignals()).at(0);
        EXPECT_TRUE(exit.failed);
        EXPECT_NE(exit.message.find(c.message), std::string::npos) << exit.message;
    }
}

TEST_F(FakeAgentRun, AFloodOfOutputIsReadInFull)
{
    constexpr int kLines = 20000;
    const Json text{{"type", "text"}, {"text", "line {{i}}"}};
    const Json line{{"type", "assistant"}, {"message", {{"id", "m{{i}}"}, {"content", Json::array({text})}}}};
    Json flood = Json::object();
    flood["flood"] = {{"count", kLines}, {"line", line}};
    m_fake.script({
        {{"expect", {{"type", "control_request"}}}},
        {{"out", kClaudeInit}},
        flood,
        {{"out", {{"type", "result"}, {"subtype", "success"}, {"is_error", false}}}},
        {{"waitEof", true}},
    });
    AdapterDriver driver(makeAdapter(Agent::claude));
    ASSERT_TRUE(driver.start(setup(Agent::claude), m_fake.environment()));
    ASSERT_TRUE(driver.waitFor([](const auto &l) { return phaseSeen(l, RunPhase::turnEnded); }, 60s));
    const auto messages = only<MessageSignal>(driver.runSignals());
    ASSERT_EQ(messages.size(), std::size_t(kLines));
    EXPECT_EQ(messages.back().text, "line " + std::to_string(kLines - 1));
}

TEST_F(FakeAgentRun, AGroupKillEndsAnAgentThatIgnoresSigtermAndItsGrandchild)
{
    m_fake.script({{{"noteSigterm", true}}, {{"grandchild", true}}, {{"out", kClaudeInit}}, {{"sleepMs", 600'000}}});
    AdapterDriver driver(makeAdapter(Agent::claude));
    ASSERT_TRUE(driver.start(setup(Agent::claude), m_fake.environment()));
    ASSERT_TRUE(driver.waitFor(has<ThreadIdSignal>, std::chrono::milliseconds(quillmere::test::kProcessAnswerMs)));
    const auto grandchild = [&] {
        for (const auto &r : m_fake.records())
            if (r.contains("grandchild"))
                return r["grandchild"].get<int>();
        return 0;
    };
    ASSERT_GT(grandchild(), 0);
    ::kill(-pid_t(driver.pid()), SIGTERM);
    // Both note the signal they outlive.
    const auto sigtermed = [&] {
        const auto records = m_fake.records();
        return std::count_if(records.begin(), records.end(), [](const auto &r) { return r.contains("sigterm"); });
    };
    EXPECT_TRUE(driver.waitFor([&](const auto &) { return sigtermed() == 2; },
                               std::chrono::milliseconds(quillmere::test::kProcessAnswerMs)));
    EXPECT_FALSE(driver.waitForExit(0ms));
    EXPECT_TRUE(driver.groupAlive());
    driver.killGroup(SIGKILL);
    ASSERT_TRUE(driver.waitForExit(std::chrono::milliseconds(quillmere::test::kProcessAnswerMs)));
    EXPECT_TRUE(driver.waitFor([&](const auto &) { return !driver.groupAlive(); },
                               std::chrono::milliseconds(quillmere::test::kProcessAnswerMs)));
}

TEST_F(FakeAgentRun, OneShotFormsReadTheirAnswer)
{
    m_fake.script({{{"expect", "*"}}, {{"out", {{"type", "result"}, {"is_error", false}, {"result", "A title"}}}}}, "claude");
    m_fake.script({{{"out", {{"type", "thread.started"}, {"thread_id", "t1"}}}},
                   {{"out", {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", "A plan"}}}}}},
                   {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}}}}, "codex");
    m_fake.script({{{"out", {{"response", "A summary"}}}}}, "gemini");
    const std::pair<Agent, const char *> cases[] = {{Agent::claude, "A title"}, {Agent::codex, "A plan"}, {Agent::gemini, "A summary"}};
    for (const auto &[agent, text] : cases) {
        SCOPED_TRACE(text);
        const auto launch = oneShotLaunch({.agent = agent, .executable = {}, .cwd = m_folder.path().toStdString(),
                                           .prompt = "{\"draft\":true}", .model = std::nullopt, .effort = std::nullopt});
        QProcess process;
        process.setProcessEnvironment(m_fake.environment());
        process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
        QStringList args;
        for (const auto &a : launch.arguments)
            args << QString::fromStdString(a);
        process.start(QString::fromStdString(m_fake.binFolder() + "/" + launch.program), args);
        ASSERT_TRUE(process.waitForStarted());
        process.write((launch.stdinLines.at(0) + "\n").c_str());
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(quillmere::test::kProcessAnswerMs));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        const auto result = readOneShot(agent, out.toStdString(), err.toStdString(), {process.exitCode(), false, {}});
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.text, text);
    }
    EXPECT_EQ(m_fake.records()[1]["protocol"], "codex-exec");
    EXPECT_EQ(m_fake.records()[2]["protocol"], "gemini-print");
}

TEST_F(FakeAgentRun, TheVersionProbeAnswersInTimeAndIsKeptForThirtySeconds)
{
    auto now = std::chrono::steady_clock::now();
    // Its own limit is far above what a loaded machine takes to answer.
    RuntimeProbe probe([&now] { return now; }, std::chrono::milliseconds(quillmere::test::kProcessAnswerMs), 30s);
    QProcessEnvironment env = m_fake.environment();
    EXPECT_EQ(quillmere::test::await(probe.status("claude", env)), (RuntimeInfo{true, "2.1.328"}));
    EXPECT_EQ(quillmere::test::await(probe.status("codex", env)), (RuntimeInfo{true, "0.169.0"}));
    EXPECT_EQ(quillmere::test::await(probe.status("no-such-agent", env)), (RuntimeInfo{false, std::nullopt}));

    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    now += 29s;
    EXPECT_EQ(quillmere::test::await(probe.status("claude", env)), (RuntimeInfo{true, "2.1.328"})); // from the cache
    now += 2s;
    EXPECT_EQ(quillmere::test::await(probe.status("claude", env)), (RuntimeInfo{false, std::nullopt}));

    // One that answers only after a minute is given up at its limit, however
    // slowly the machine gets round to it.
    QProcessEnvironment slow = m_fake.environment();
    slow.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_VERSION_DELAY_MS"), QStringLiteral("60000"));
    RuntimeProbe impatient(std::chrono::steady_clock::now, 300ms, 30s);
    EXPECT_EQ(quillmere::test::await(impatient.status("gemini", slow)), (RuntimeInfo{true, std::nullopt}));
}

} // namespace
} // namespace quillmere::agents
