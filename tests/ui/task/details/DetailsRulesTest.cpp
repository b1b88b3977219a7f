#include "service/ops/Operations.h"
#include "tests/support/AgentRuns.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/details/logic/RecoveryLookup.h"
#include "ui/task/details/logic/RunRules.h"
#include "ui/task/details/logic/TaskPlacement.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::task::details;
using detailstest::sampleTask;

namespace {

WorkItem sibling(std::string id, std::int64_t position, bool deleted = false, bool archived = false,
                 std::string board = "b1", WorkStatus status = WorkStatus::working)
{
    WorkItem item = sampleTask(std::move(id));
    item.position = position;
    item.deleted = deleted;
    item.boardId = std::move(board);
    item.status = status;
    if (archived)
        item.archivedAt = "2026-01-01T00:00:00Z";
    return item;
}

TEST(ColumnOrder, AnchorsOnTheNeighboursInTheColumn)
{
    Workspace workspace;
    workspace.tasks = {
        sibling("a", 2),
        sibling("gone", 1, /*deleted*/ true),
        sibling("b", 1),
        sibling("old", 3, false, /*archived*/ true),
        sibling("c", 2), // ties keep snapshot order: a before c
        sibling("other-board", 0, false, false, "b2"),
        sibling("other-status", 0, false, false, "b1", WorkStatus::done),
    };
    const auto item = [&](const std::string &id) {
        WorkItem copy = sibling(id, 0);
        return copy;
    };
    const struct
    {
        const char *why;
        std::string id;
        ColumnOrder expected;
    } cases[] = {
        {"first: only down", "b", {false, true, std::nullopt, "a"}},
        {"middle: equal positions in snapshot order", "a", {true, true, "b", "c"}},
        {"archived tasks count", "c", {true, true, "a", "old"}},
        {"last", "old", {true, false, "c", std::nullopt}},
        {"a stale task missing from its list is first", "missing", {false, true, std::nullopt, "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(columnOrder(item(c.id), &workspace), c.expected);
    }
    Workspace alone;
    alone.tasks = {sibling("solo", 0)};
    EXPECT_EQ(columnOrder(item("solo"), &alone), ColumnOrder{});
    EXPECT_EQ(columnOrder(item("solo"), nullptr), ColumnOrder{});
}

TEST(ForcedCompletion, IsOfferedWhileTheAgentHasTheTask)
{
    Workspace assigned;
    assigned.agentAssignments = {{"t1", "r1"}};
    Workspace none;
    const struct
    {
        WorkStatus status;
        const Workspace *workspace;
        bool offered;
    } cases[] = {
        {WorkStatus::sent, &none, true},     {WorkStatus::working, &assigned, true},
        {WorkStatus::working, &none, false}, {WorkStatus::todo, &assigned, true},
        {WorkStatus::done, &assigned, false}, {WorkStatus::sent, nullptr, false},
    };
    for (const auto &c : cases) {
        WorkItem item = sampleTask();
        item.status = c.status;
        EXPECT_EQ(offersForcedCompletion(item, c.workspace), c.offered) << json::textOf(c.status);
    }
}

AgentRun detailsRun(Agent agent, std::string state, std::optional<std::string> thread = "abc")
{
    AgentRun r = test::agentRun("r1", "t1", std::move(state), agent);
    r.threadId = std::move(thread);
    return r;
}

TEST(RunRules, ControlsFollowTheAgentTheThreadAndTheState)
{
    const struct
    {
        AgentRun run;
        bool open;
        bool hint;
        bool stop;
    } cases[] = {
        {detailsRun(Agent::gemini, "interrupted"), false, false, false},
        {detailsRun(Agent::codex, "working"), true, false, true},
        {detailsRun(Agent::codex, "review"), true, false, false},
        {detailsRun(Agent::claude, "working"), false, true, true},
        {detailsRun(Agent::claude, "needs-input"), false, true, true},
        {detailsRun(Agent::claude, "interrupted"), true, false, false},
        {detailsRun(Agent::claude, "working", std::nullopt), false, false, true},
        {detailsRun(Agent::codex, "queued", std::nullopt), false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(json::textOf(c.run.agent)) + " " + c.run.state);
        EXPECT_EQ(RunRules::showsOpen(c.run), c.open);
        EXPECT_EQ(RunRules::showsOpenHint(c.run), c.hint);
        EXPECT_EQ(c.run.isActive(), c.stop);
    }
    EXPECT_EQ(RunRules::openTitle(detailsRun(Agent::claude, "review")), "Open in Claude");
    EXPECT_EQ(RunRules::openTitle(detailsRun(Agent::codex, "review")), "Open conversation");
}

TEST(RunRules, ResumeAndItsInstructions)
{
    const TaskAgentRecovery::Availability queue{.actions = {"queue"}, .requiresReopen = std::nullopt};
    const TaskAgentRecovery::Availability reopen{.actions = {"queue"}, .requiresReopen = true};
    const TaskAgentRecovery::Availability other{.actions = {"restart"}, .requiresReopen = true};
    EXPECT_TRUE(RunRules::showsResume(true, queue));
    EXPECT_FALSE(RunRules::showsResume(false, queue));
    EXPECT_FALSE(RunRules::showsResume(true, other));
    EXPECT_FALSE(RunRules::showsResume(true, std::nullopt));
    EXPECT_EQ(RunRules::resumeTitle(queue), "Resume agent");
    EXPECT_EQ(RunRules::resumeTitle(reopen), "Reopen and resume agent");
    EXPECT_FALSE(RunRules::reopensClosed(queue));
    EXPECT_TRUE(RunRules::reopensClosed(reopen));

    EXPECT_FALSE(RunRules::canSendContinuation(QStringLiteral(" \n\t")));
    EXPECT_TRUE(RunRules::canSendContinuation(QString(10'000, QLatin1Char('x'))));
    EXPECT_FALSE(RunRules::canSendContinuation(QString(10'001, QLatin1Char('x'))));
    // Counted in characters as the user sees them, not code units.
    QString flags;
    for (int i = 0; i < 10'000; ++i)
        flags += QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    EXPECT_TRUE(RunRules::canSendContinuation(flags));

    const auto input = ops::resumeAgentRun("t1", "r1", 7, "\n  go on  \n", true, "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(input.name, operation::recoverAgentRun);
    EXPECT_EQ(input.input, (json::Value{{"taskId", "t1"},
                                        {"expectedRunId", "r1"},
                                        {"expectedRevision", 7},
                                        {"mode", "queue"},
                                        {"message", "\n  go on  \n"},
                                        {"reopenClosed", true},
                                        {"requestKey", "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}}));
}

TEST(RunRules, ThreadFailuresOfAClaudeRunOfferTheResumeCommand)
{
    const auto inUse = RunRules::openFallback(detailsRun(Agent::claude, "review"), "THREAD_IN_USE");
    ASSERT_TRUE(inUse);
    EXPECT_EQ(inUse->command, "/resume abc");
    EXPECT_TRUE(inUse->sessionInUse);
    const auto failed = RunRules::openFallback(detailsRun(Agent::claude, "review"), "THREAD_OPEN_FAILED");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->sessionInUse);
    EXPECT_FALSE(RunRules::openFallback(detailsRun(Agent::claude, "review"), "SERVICE_ERROR"));
    EXPECT_FALSE(RunRules::openFallback(detailsRun(Agent::codex, "review"), "THREAD_IN_USE"));
    EXPECT_FALSE(RunRules::openFallback(detailsRun(Agent::claude, "review", std::nullopt), "THREAD_IN_USE"));
}

TEST(RecoveryLookup, AsksOnlyWhenUsefulAndAppliesOnlyTheCurrentAnswer)
{
    detailstest::Pending<std::optional<TaskAgentRecovery>> replies;
    std::vector<std::string> asked;
    RecoveryLookup lookup([&](std::string taskId) -> QCoro::Task<std::optional<TaskAgentRecovery>> {
        asked.push_back(taskId);
        return replies.wait();
    });
    const auto answer = [](std::string runId) {
        AgentRun r = detailsRun(Agent::claude, "interrupted");
        r.id = std::move(runId);
        return std::optional(TaskAgentRecovery{.run = r, .recovery = {.actions = {"queue"}, .requiresReopen = {}}});
    };

    AgentRun interrupted = detailsRun(Agent::claude, "interrupted");
    lookup.follow(interrupted, 3, false);
    EXPECT_TRUE(asked.empty()) << "not while the connection is not ready";
    EXPECT_EQ(lookup.key(), "r1:interrupted:3:false");
    lookup.follow(detailsRun(Agent::claude, "working"), 3, true);
    EXPECT_TRUE(asked.empty()) << "not for an active run";

    lookup.follow(interrupted, 3, true);
    ASSERT_EQ(asked, std::vector<std::string>{"t1"});
    replies.resolve(0, [&] { return answer("r1"); });
    EXPECT_TRUE(lookup.recovery());
    lookup.follow(interrupted, 3, true);
    EXPECT_EQ(asked.size(), 1u) << "the same key asks once";

    // A newer revision asks again; the older answer, late, must not apply
    // over the run that became active meanwhile.
    lookup.follow(interrupted, 4, true);
    EXPECT_FALSE(lookup.recovery());
    ASSERT_EQ(replies.size(), 2u);
    lookup.follow(detailsRun(Agent::claude, "queued"), 5, true);
    replies.resolve(1, [&] { return answer("r1"); });
    EXPECT_FALSE(lookup.recovery());

    // Another run's answer, a null answer and a failure leave nothing.
    lookup.follow(interrupted, 6, true);
    replies.resolve(2, [&] { return answer("r2"); });
    EXPECT_FALSE(lookup.recovery());
    lookup.follow(interrupted, 7, true);
    replies.resolve(3, [] { return std::optional<TaskAgentRecovery>(); });
    EXPECT_FALSE(lookup.recovery());
    lookup.follow(interrupted, 8, true);
    replies.resolve(4, []() -> std::optional<TaskAgentRecovery> { throw std::runtime_error("closed"); });
    EXPECT_FALSE(lookup.recovery());
}

} // namespace
