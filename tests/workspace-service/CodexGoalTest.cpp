// The goal of a task's Codex conversation, read and changed through the
// runner's goal interface, which the fake agent's goals stand in for.
#include "tests/support/Processes.h"
#include "tests/support/fake-agent/FakeCodexGoals.h"
#include "tests/workspace-service/RunnerFixture.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace quillmere::workspace::test {
namespace {

class CodexGoalTest : public RunnerTest
{
protected:
    void configure(WorkspaceService::Options &options) override
    {
        RunnerTest::configure(options);
        options.codexGoals = goals;
    }

    // A task whose Codex run is working on thread "thr-1".
    void startCodex()
    {
        script(then(codexOpening("thr-1"), {{{"waitEof", true}}}), "codex");
        taskValue = send("Long job", "codex");
        ASSERT_TRUE(waitForState(taskValue, "working"));
        runId = runOf(taskValue)["id"];
        ASSERT_TRUE(waitUntil([&] { return findTask(taskValue["id"])["status"] == "In progress"; }));
    }

    Value change(const std::string &action, const std::string &key, const std::function<void(Value &)> &edit = {})
    {
        Value in{{"taskId", taskValue["id"]},
                 {"expectedRunId", runId},
                 {"expectedRevision", findTask(taskValue["id"])["revision"]},
                 {"action", action},
                 {"requestKey", key}};
        if (action == "start")
            in["objective"] = "  Ship the login fix  ";
        if (edit)
            edit(in);
        return in;
    }

    Value read() { return ok("native_codex_goal", {{"taskId", taskValue["id"]}, {"expectedRunId", runId}}); }

    std::shared_ptr<quillmere::test::FakeCodexGoals> goals = std::make_shared<quillmere::test::FakeCodexGoals>();
    Value taskValue;
    std::string runId;
};

TEST_F(CodexGoalTest, AStartIsConfirmedLaterAndAPauseNeedsTheShownVersion)
{
    startCodex();
    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], true);
    EXPECT_EQ(read(), (Value{{"goal", nullptr}}));
    EXPECT_EQ(error("native_codex_goal", {{"taskId", taskValue["id"]}, {"expectedRunId", "other"}})["code"],
              "CONFLICT");

    // Refused before Codex is asked.
    std::string longest(2500, 'x');
    const struct
    {
        const char *why;
        std::function<void(Value &)> edit;
        const char *code;
    } refused[] = {
        {"a blank objective", [](Value &in) { in["objective"] = " \n"; }, "INVALID_ARGUMENT"},
        {"2,501 units", [&](Value &in) { in["objective"] = longest + "y"; }, "INVALID_ARGUMENT"},
        {"a budget of 999", [](Value &in) { in["tokenBudget"] = 999; }, "INVALID_ARGUMENT"},
        {"a budget of 10,000,001", [](Value &in) { in["tokenBudget"] = 10'000'001; }, "INVALID_ARGUMENT"},
        {"another run", [](Value &in) { in["expectedRunId"] = "other"; }, "CONFLICT"},
        {"a stale revision", [](Value &in) { in["expectedRevision"] = in["expectedRevision"].get<int>() - 1; },
         "CONFLICT"},
        {"an unknown action", [](Value &in) { in["action"] = "finish"; }, "INVALID_ARGUMENT"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(error("native_change_codex_goal", change("start", std::string("mac:") + c.why, c.edit))["code"],
                  c.code);
    }
    EXPECT_EQ(goals->changes, 0);

    // Unconfirmed in its answer; the next read shows it. The same key answers
    // the first reply again and changes nothing.
    const Value start = change("start", "mac:start", [](Value &in) { in["tokenBudget"] = 1000; });
    const auto first = handle("native_change_codex_goal", start);
    ASSERT_TRUE(first.data) << pairwell::json::write(*first.error);
    EXPECT_EQ(*first.data, (Value{{"goal", nullptr}}));
    EXPECT_TRUE(first.events.taskRuns.count(taskValue["id"].get<std::string>())) << "task-run";
    const Value goal = read()["goal"];
    EXPECT_EQ(goal["objective"], "  Ship the login fix  ");
    EXPECT_EQ(goal["status"], "active");
    EXPECT_EQ(goal["tokenBudget"], 1000);
    EXPECT_EQ(ok("native_change_codex_goal", start), (Value{{"goal", nullptr}}));
    EXPECT_EQ(goals->changes, 1);
    EXPECT_EQ(error("native_change_codex_goal", change("start", "mac:again"))["code"], "CONFLICT")
        << "one goal per conversation";

    // A pause must name the version shown.
    const Value stale = error("native_change_codex_goal",
                              change("pause", "mac:p1", [](Value &in) { in["expected"] = "v0"; }));
    EXPECT_EQ(stale["code"], "CONFLICT");
    EXPECT_EQ(error("native_change_codex_goal", change("pause", "mac:p2"))["code"], "CONFLICT") << "no version";
    EXPECT_EQ(goals->changes, 1);
    const std::string version = goal["version"];
    EXPECT_EQ(ok("native_change_codex_goal", change("pause", "mac:p3", [&](Value &in) { in["expected"] = version; })),
              (Value{{"goal", nullptr}}));
    const Value paused = read()["goal"];
    EXPECT_EQ(paused["status"], "paused");
    EXPECT_NE(paused["version"], version);
}

// The same operations through the runner's own goals: the fake agent as the
// Codex app server, which says at its handshake that it keeps goals and
// confirms a change only in its next read.
class RunnerCodexGoalTest : public CodexGoalTest
{
protected:
    void configure(WorkspaceService::Options &options) override
    {
        RunnerTest::configure(options);
        options.codexGoals = std::make_shared<RunnerCodexGoals>([this] { return service ? service->runs() : nullptr; });
    }

    Value goalOnceItShows(const std::function<bool(const Value &)> &shown)
    {
        Value goal;
        EXPECT_TRUE(waitUntil([&] {
            goal = read()["goal"];
            return shown(goal);
        })) << goal.dump();
        return goal;
    }
};

TEST_F(RunnerCodexGoalTest, AGoalIsStartedPausedAndResumedThroughTheAppServer)
{
    startCodex();
    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], true);
    EXPECT_EQ(read(), (Value{{"goal", nullptr}}));

    EXPECT_EQ(ok("native_change_codex_goal", change("start", "app:start", [](Value &in) { in["tokenBudget"] = 5000; })),
              (Value{{"goal", nullptr}}))
        << "not confirmed in its own answer";
    EXPECT_EQ(error("native_change_codex_goal", change("start", "app:second", [](Value &in) {
                  in["objective"] = "Something else";
              }))["code"],
              "CONFLICT")
        << "a second start while the first is unconfirmed";
    const Value goal = goalOnceItShows([](const Value &g) { return !g.is_null(); });
    EXPECT_EQ(goal["objective"], "  Ship the login fix  ");
    EXPECT_EQ(goal["status"], "active");
    EXPECT_EQ(goal["tokenBudget"], 5000);
    EXPECT_EQ(error("native_change_codex_goal", change("start", "app:again"))["code"], "CONFLICT");

    const std::string version = goal["version"];
    EXPECT_EQ(error("native_change_codex_goal", change("pause", "app:stale", [](Value &in) {
                  in["expected"] = "fake-0";
              }))["code"],
              "CONFLICT");
    ok("native_change_codex_goal", change("pause", "app:pause", [&](Value &in) { in["expected"] = version; }));
    const Value paused = goalOnceItShows([](const Value &g) { return g.is_object() && g["status"] == "paused"; });
    EXPECT_NE(paused["version"], version);

    ok("native_change_codex_goal", change("resume", "app:resume", [&](Value &in) { in["expected"] = paused["version"]; }));
    const Value resumed = goalOnceItShows([](const Value &g) { return g.is_object() && g["status"] == "active"; });
    EXPECT_NE(resumed["version"], paused["version"]);
}

// Codex resuming `thread`: its handshake, and then, with a turn, the turn's
// start; without one, only the wait for the end of its input (the service's
// goal session).
std::vector<nlohmann::json> codexResumed(const std::string &thread, bool turn)
{
    auto steps = codexOpening(thread);
    for (auto &step : steps)
        if (step.contains("expect") && step["expect"].value("method", "") == "thread/start")
            step["expect"] = {{"method", "thread/resume"}, {"params", {{"threadId", thread}}}};
    if (!turn)
        steps.resize(9); // up to the thread's answer
    steps.push_back({{"waitEof", true}});
    return steps;
}

bool processGone(long pid)
{
    return quillmere::test::processEnded(pid_t(pid));
}

class GoalSessionTest : public RunnerCodexGoalTest
{
protected:
    // A task whose Codex turn on "thr-1" has ended: no process of it runs.
    void finishTurn()
    {
        script(then(codexOpening("thr-1"),
                    {say({{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}}}),
                     {{"waitEof", true}}}),
               "codex");
        taskValue = send("Short job", "codex");
        ASSERT_TRUE(waitForState(taskValue, "review"));
        runId = runOf(taskValue)["id"];
        ASSERT_TRUE(waitUntil([&] { return !service->runs()->live(runId); }));
        script(codexResumed("thr-1", false), "codex");
    }

    // The pids of the Codex app servers started so far, in order.
    std::vector<long> appServers()
    {
        std::vector<long> pids;
        for (const auto &record : fake.records())
            if (record.value("protocol", "") == "codex-app-server")
                pids.push_back(record["pid"].get<long>());
        return pids;
    }
};

TEST_F(GoalSessionTest, BetweenTurnsTheGoalIsReadAndChangedThroughOneSessionThatClosesWhenIdle)
{
    finishTurn();
    EXPECT_EQ(read(), (Value{{"goal", nullptr}}));
    ASSERT_EQ(appServers().size(), 2u) << "the run's, then the goal session's";
    const long session = appServers().back();

    EXPECT_EQ(ok("native_change_codex_goal", change("start", "app:start")), (Value{{"goal", nullptr}}));
    const Value goal = read()["goal"];
    EXPECT_EQ(goal["objective"], "  Ship the login fix  ");
    EXPECT_EQ(goal["status"], "active");
    ok("native_change_codex_goal", change("pause", "app:pause", [&](Value &in) { in["expected"] = goal["version"]; }));
    EXPECT_EQ(read()["goal"]["status"], "paused") << "each read asks Codex: no stale goal";

    // Reads every little while keep it open; 30 seconds without one close it.
    clock.advance(std::chrono::seconds(25));
    read();
    clock.advance(std::chrono::seconds(25));
    EXPECT_FALSE(processGone(session));
    EXPECT_EQ(appServers().size(), 2u) << "one session for all the reads";
    clock.advance(std::chrono::seconds(6));
    EXPECT_TRUE(waitUntil([&] { return processGone(session); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(read()["goal"]["status"], "paused") << "a new session finds what Codex kept";
    EXPECT_EQ(appServers().size(), 3u);
    EXPECT_FALSE(service->runs()->live(runId)) << "no turn was started for the goal";
}

// A Codex that says nothing in time (a slow start on a busy machine) has not
// said it keeps no goals: the goal is not given up for the service's life,
// and Codex is not asked again on every read either.
TEST_F(GoalSessionTest, ACodexThatSaysNothingIsAskedAgainLaterNotTakenAsNo)
{
    finishTurn();
    const auto silent = profile.parent_path() / "silent";
    std::filesystem::create_directories(silent);
    const auto asked = silent / "asked";
    std::ofstream(silent / "codex") << "#!/bin/sh\necho >> '" << asked.string() << "'\n";
    std::filesystem::permissions(silent / "codex", std::filesystem::perms::owner_all);
    service->shutdown();
    reopen({silent, fake.binFolder()});
    const auto times = [&] {
        std::ifstream in(asked);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };

    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], false);
    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], false);
    EXPECT_EQ(times(), 1) << "asked once for a while";
    const Value failed = error("native_codex_goal", {{"taskId", taskValue["id"]}, {"expectedRunId", runId}});
    EXPECT_NE(failed["code"], "NOT_SUPPORTED") << failed.dump();
    EXPECT_EQ(times(), 2) << "the user's own read asks Codex";

    clock.advance(std::chrono::minutes(2));
    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], false);
    EXPECT_EQ(times(), 3) << "asked again once the while is over";
}

TEST_F(GoalSessionTest, ARunOfTheTaskEndsTheGoalSessionBeforeItStarts)
{
    finishTurn();
    ok("native_change_codex_goal", change("start", "app:start"));
    const long session = appServers().back();

    script(codexResumed("thr-1", true), "codex");
    ok("add_user_comment", {{"taskId", taskValue["id"]},
                            {"text", "One more thing"},
                            {"images", Value::array()},
                            {"notifyAgent", true},
                            {"requestKey", "B7F1C2D0-0000-4000-8000-0000000000CC"}});
    ASSERT_TRUE(waitForState(taskValue, "working"));
    EXPECT_TRUE(processGone(session)) << "ended before the run's Codex started";
    EXPECT_EQ(appServers().size(), 3u);
    // Now through the run's own process, which answers later.
    const Value goal = goalOnceItShows([](const Value &g) { return !g.is_null(); });
    EXPECT_EQ(goal["objective"], "  Ship the login fix  ");
}

// A new service process knows whether Codex keeps goals before any turn,
// and reads the goal of a thread an earlier process ran.
TEST_F(GoalSessionTest, AfterARestartSupportIsKnownAndTheGoalIsRead)
{
    finishTurn();
    ok("native_change_codex_goal", change("start", "app:start"));
    read();

    const struct
    {
        const char *codex;
        bool goals;
    } cases[] = {{"a Codex without goals", false}, {"a Codex that keeps them", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codex);
        if (!c.goals)
            qputenv("QUILLMERE_FAKE_AGENT_GOALS", "0");
        service->shutdown();
        reopen({fake.binFolder()});
        const auto before = appServers().size();
        EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], c.goals);
        EXPECT_EQ(appServers().size(), before + 1) << "one probe";
        EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], c.goals);
        EXPECT_EQ(appServers().size(), before + 1) << "its word is kept";
        if (c.goals)
            EXPECT_EQ(read()["goal"]["objective"], "  Ship the login fix  ");
        else
            EXPECT_EQ(error("native_codex_goal", {{"taskId", taskValue["id"]}, {"expectedRunId", runId}})["code"],
                      "NOT_SUPPORTED");
        qunsetenv("QUILLMERE_FAKE_AGENT_GOALS");
    }
}

TEST_F(RunnerCodexGoalTest, ACodexThatDoesNotSayItKeepsGoalsIsNeverAsked)
{
    qputenv("QUILLMERE_FAKE_AGENT_GOALS", "0");
    startCodex();
    qunsetenv("QUILLMERE_FAKE_AGENT_GOALS");
    EXPECT_EQ(ok("native_agent_options", {{"boardId", boardId}})["supportsCodexGoals"], false);
    EXPECT_EQ(error("native_codex_goal", {{"taskId", taskValue["id"]}, {"expectedRunId", runId}})["code"],
              "NOT_SUPPORTED");
}

} // namespace
} // namespace quillmere::workspace::test
