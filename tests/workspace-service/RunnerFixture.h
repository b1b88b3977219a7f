#pragma once

// The service in-process with its real supervisor and adapters, driving the
// fake agent (on the PATH as claude, codex and gemini) through a clock the
// test moves by hand.
#include "tests/support/Deadlines.h"
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "tests/workspace-service/EventLoop.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/runner/RunClock.h"

#include <QProcessEnvironment>

#include <csignal>
#include <fstream>
#include <iterator>

namespace quillmere::workspace::test {

class RunnerTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        exportFake();
        ServiceTest::SetUp();
        work = profile.parent_path() / "work";
        std::filesystem::create_directories(work);
        reopen({fake.binFolder()});
        // Sends are refused while the agent connection is off.
        ok("set_connection", {{"enabled", true}});
        ok("set_agent_settings",
           {{"defaultAgent", "claude-code"}, {"workingFolder", work.string()}, {"permissionMode", "manual"}});
        boardId = board("Home");
    }

    void configure(WorkspaceService::Options &options) override
    {
        options.adapters = agents::makeAdapter;
        options.runClock = &clock;
        options.runsAsRoot = runsAsRoot;
        options.runTimings = {.handshake = std::chrono::seconds(30),
                              .stopGrace = std::chrono::seconds(5),
                              .exitAfterOutput = std::chrono::seconds(5),
                              .goalAnswer = std::chrono::seconds(10),
                              .goalIdle = std::chrono::seconds(30)};
        options.runEvents = {.taskRun = [this](const std::string &task) { taskRuns.push_back(task); },
                             .changed = [this] { ++changes; },
                             .storeFailed = [](const std::string &message) { ADD_FAILURE() << message; }};
    }

    // The scenario the next start of `persona` plays (all personas when empty).
    void script(const std::vector<nlohmann::json> &steps, const std::string &persona = {})
    {
        fake.script(steps, persona);
        exportFake();
    }

    // A new task sent to `agent`; returns the task.
    Value send(const std::string &title, const std::string &agent = "claude-code", const std::string &comment = "Go")
    {
        const Value t = task(boardId, title);
        ok("move_task", {{"id", t["id"]},
                         {"expectedRevision", t["revision"]},
                         {"status", "Sent to agent"},
                         {"agent", agent},
                         {"dispatchComment", comment}});
        return t;
    }

    // The task's newest run as the snapshot shows it.
    Value runOf(const Value &t)
    {
        const Value s = snapshot();
        for (const auto &run : s["agentRuns"])
            if (run["taskId"] == t["id"])
                return run;
        return nullptr;
    }

    // Runs the event loop until the task's run reads `state`.
    bool waitForState(const Value &t, const std::string &state, int ms = quillmere::test::kProcessAnswerMs)
    {
        const bool reached = waitUntil([&] { return runOf(t).value("state", "") == state; }, ms);
        if (!reached)
            ADD_FAILURE() << "run stayed " << runOf(t).dump() << ", expected " << state;
        return reached;
    }

    // Every process of the fake that is still alive, by the pids it recorded.
    std::vector<pid_t> liveAgents()
    {
        std::vector<pid_t> live;
        for (const pid_t pid : fake.pids())
            if (!quillmere::test::processEnded(pid))
                live.push_back(pid);
        return live;
    }

    // The processes the fake started as escapees.
    std::vector<pid_t> escapedPids()
    {
        std::vector<pid_t> pids;
        for (const auto &record : fake.records())
            if (record.contains("escaped"))
                pids.push_back(record["escaped"].get<pid_t>());
        return pids;
    }

    quillmere::test::FakeAgent fake;
    ManualRunClock clock;
    // Whether the service counts as running as root; none: as it really does.
    std::optional<bool> runsAsRoot;
    std::filesystem::path work;
    std::string boardId;
    std::vector<std::string> taskRuns;
    int changes = 0;

private:
    // The agents inherit this process's environment: the fake reads its
    // scenario from there.
    void exportFake()
    {
        // A scenario of an earlier test's own persona would outlive its folder.
        for (const char *persona : {"CLAUDE", "CODEX", "GEMINI"})
            qunsetenv((std::string("QUILLMERE_FAKE_AGENT_SCRIPT_") + persona).c_str());
        const auto env = fake.environment(QProcessEnvironment());
        for (const QString &name : env.keys())
            if (name != QLatin1String("PATH"))
                qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
    }
};

} // namespace quillmere::workspace::test
