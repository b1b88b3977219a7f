// The skills-and-commands list and the Codex goal without a widget: matching,
// Insert and Copy, the goal's rules, its watch on a hand-moved timer, and
// what a change sends.
#include "service/ServiceFailure.h"
#include "tests/support/AgentRuns.h"
#include "ui/agenttools/logic/AgentActionsFlow.h"
#include "ui/agenttools/logic/CodexGoalFlow.h"
#include "ui/agenttools/logic/CodexGoalRules.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace quillmere;
using namespace quillmere::agenttools;

namespace {

// Replies the test hands out by hand; each resumes its caller at once.
template <class T> class Replies
{
public:
    struct Slot
    {
        std::function<T()> outcome;
        std::coroutine_handle<> waiter;
        bool settled = false;
    };
    // A plain pointer, not an owner, as a co_await operand: see "g++ 12 and coroutines" in docs/architecture.md.
    struct Awaiter
    {
        Slot *slot;
        bool await_ready() const { return slot->settled; }
        void await_suspend(std::coroutine_handle<> h) { slot->waiter = h; }
        void await_resume() const {}
    };

    QCoro::Task<T> wait()
    {
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        Awaiter awaiter{slot.get()};
        co_await awaiter;
        co_return slot->outcome();
    }
    std::size_t size() const { return m_slots.size(); }
    void resolve(std::size_t index, std::function<T()> outcome)
    {
        const auto slot = m_slots.at(index);
        ASSERT_FALSE(slot->settled);
        slot->outcome = std::move(outcome);
        slot->settled = true;
        if (auto waiter = std::exchange(slot->waiter, {}))
            waiter.resume();
    }
    void fail(std::size_t index, const char *message)
    {
        resolve(index, [message]() -> T { throw ServiceFailure("CONFLICT", message); });
    }
    ~Replies()
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (!m_slots[i]->settled)
                resolve(i, []() -> T { throw std::runtime_error("The test ended."); });
    }

private:
    std::vector<std::shared_ptr<Slot>> m_slots;
};

agent_actions::Action action(std::string name, std::string kind, std::string description, std::string invocation)
{
    return {.name = std::move(name), .kind = std::move(kind), .description = std::move(description),
            .invocation = std::move(invocation)};
}

// ---- Skills and commands --------------------------------------------------

const agent_actions::Catalog kCatalog{.actions = {
                                          action("review", "command", "Looks over the diff", "/check"),
                                          action("deploy", "skill", "Ships the build", "/deploy"),
                                          action("notes", "Skill", "", "/notes"),
                                          action("lint", "command", "Runs the οδος linter", "$lint"),
                                      }};

std::vector<std::string> invocations(const std::vector<agent_actions::Action> &actions)
{
    std::vector<std::string> out;
    for (const auto &a : actions)
        out.push_back(a.invocation);
    return out;
}

TEST(AgentActionsMatching, SearchesInvocationAndDescriptionCaseFoldedInTheCatalogsOrder)
{
    using V = std::vector<std::string>;
    const struct
    {
        QString query;
        V shown;
    } cases[] = {
        {QStringLiteral(""), V{"/check", "/deploy", "/notes", "$lint"}},
        {QStringLiteral("   \n"), V{"/check", "/deploy", "/notes", "$lint"}},
        {QStringLiteral("review"), V{}},           // only in the name
        {QStringLiteral("Skill"), V{}},            // only in the kind
        {QStringLiteral("DEPLOY"), V{"/deploy"}},  // capitals against lower case
        {QStringLiteral("  diff "), V{"/check"}},  // in the description, trimmed
        {QStringLiteral("ΟΔΟΣ"), V{"$lint"}},      // folded: the final sigma too
        {QStringLiteral("/"), V{"/check", "/deploy", "/notes"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(invocations(matches(kCatalog, c.query)), c.shown) << c.query.toStdString();
    EXPECT_TRUE(matches(std::nullopt, QString()).empty());
}

class AgentActionsFlowTest : public ::testing::Test
{
protected:
    Replies<std::optional<agent_actions::Catalog>> loads;
    std::vector<std::string> inserted;
    std::vector<QString> clipboard;
    bool draftTakes = true;
    std::unique_ptr<AgentActionsFlow> flow = std::make_unique<AgentActionsFlow>(
        [this] { return loads.wait(); },
        [this](const std::string &text) {
            if (!draftTakes)
                return false;
            inserted.push_back(text);
            return true;
        },
        [this](const QString &text) { clipboard.push_back(text); });
};

TEST_F(AgentActionsFlowTest, LoadsOnceAndShowsTheNoticeForEachState)
{
    flow->load();
    flow->load();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::reading);
    loads.resolve(0, [] { return agent_actions::Catalog{}; });
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::noActions);
    flow->setQuery(QStringLiteral("  "));
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::noMatches) << "the untrimmed query is not empty";
}

TEST_F(AgentActionsFlowTest, ANullReplyKeepsReadingAndAFailureShowsItsMessage)
{
    flow->load();
    loads.resolve(0, [] { return std::optional<agent_actions::Catalog>(); });
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::reading);

    AgentActionsFlow failing([this] { return loads.wait(); }, {}, {});
    failing.load();
    loads.fail(1, "The agent’s folders could not be read.");
    EXPECT_EQ(failing.content(), AgentActionsFlow::Content::error);
    EXPECT_EQ(failing.error(), QStringLiteral("The agent’s folders could not be read."));

    // The sheet went before its reply: nothing is left to write to.
    flow = std::make_unique<AgentActionsFlow>([this] { return loads.wait(); }, nullptr, nullptr);
    flow->load();
    flow.reset();
    loads.resolve(2, [] { return kCatalog; });
}

TEST_F(AgentActionsFlowTest, ARefusedInsertReplacesTheListForGood)
{
    flow->load();
    loads.resolve(0, [] { return kCatalog; });
    draftTakes = false;
    EXPECT_FALSE(flow->activate(kCatalog.actions[1]));
    EXPECT_EQ(flow->error(), AgentActionsFlow::kTooLong);
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::error);
    flow->setQuery(QStringLiteral("deploy"));
    EXPECT_EQ(flow->content(), AgentActionsFlow::Content::error) << "editing the query brings no rows back";

    draftTakes = true;
    AgentActionsFlow other([this] { return loads.wait(); }, [this](const std::string &t) {
        inserted.push_back(t);
        return true;
    }, {});
    EXPECT_TRUE(other.activate(kCatalog.actions[1])) << "a taken skill ends the sheet";
    EXPECT_EQ(inserted, std::vector<std::string>{"/deploy"});
}

TEST_F(AgentActionsFlowTest, OnlyTheLastCopiedCommandReadsCopiedAndOnlySkillIsInserted)
{
    flow->load();
    loads.resolve(0, [] { return kCatalog; });
    EXPECT_FALSE(flow->activate(kCatalog.actions[0]));
    EXPECT_EQ(flow->copied(), "/check");
    EXPECT_FALSE(flow->activate(kCatalog.actions[2])) << "\"Skill\" is a command";
    EXPECT_EQ(flow->copied(), "/notes");
    EXPECT_EQ(clipboard, (std::vector<QString>{QStringLiteral("/check"), QStringLiteral("/notes")}));
    EXPECT_TRUE(inserted.empty());
    EXPECT_FALSE(flow->error());
}

// ---- Codex goal rules -----------------------------------------------------

TEST(CodexGoalRules, BudgetsAreSignedAsciiIntegersWithinTheRange)
{
    const struct
    {
        QString typed;
        std::optional<std::int64_t> value;
        bool valid;
    } cases[] = {
        {QStringLiteral(" 25000\n"), 25000, true},
        {QStringLiteral("+5000"), 5000, true},
        {QStringLiteral("005000"), 5000, true},
        {QStringLiteral("1,000"), std::nullopt, false},
        {QStringLiteral("1 000"), std::nullopt, false},
        {QStringLiteral("1.5"), std::nullopt, false},
        {QStringLiteral("-1000"), -1000, false},
        {QStringLiteral("999"), 999, false},
        {QStringLiteral("1000"), 1000, true},
        {QStringLiteral("10000000"), 10000000, true},
        {QStringLiteral("10000001"), 10000001, false},
        {QStringLiteral(""), std::nullopt, true},
        {QStringLiteral(" \t\n"), std::nullopt, true},
        {QStringLiteral("+"), std::nullopt, false},
        {QStringLiteral("\u0661\u0660\u0660\u0660"), std::nullopt, false}, // Arabic-Indic digits
        {QStringLiteral("9223372036854775807"), INT64_MAX, false},
        {QStringLiteral("-9223372036854775808"), INT64_MIN, false},
        {QStringLiteral("9223372036854775808"), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(budgetValue(c.typed), c.value);
        EXPECT_EQ(validBudget(c.typed), c.valid);
    }
}

TEST(CodexGoalRules, ObjectivesAreNotBlankAndAtMost2500Utf16Units)
{
    const QString astral = QStringLiteral("\U0001F3AF"); // two UTF-16 units
    EXPECT_FALSE(validObjective(QString()));
    EXPECT_FALSE(validObjective(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(validObjective(QString(2500, QLatin1Char('a'))));
    EXPECT_FALSE(validObjective(QString(2501, QLatin1Char('a'))));
    EXPECT_TRUE(validObjective(QString(2498, QLatin1Char('a')) + astral));
    EXPECT_FALSE(validObjective(QString(2499, QLatin1Char('a')) + astral));
    // The surrounding white space counts: the objective goes as typed.
    EXPECT_FALSE(validObjective(QStringLiteral(" ") + QString(2500, QLatin1Char('a'))));
}

// A snapshot with one task and the runs given.
struct Snapshot
{
    Workspace workspace;

    Snapshot()
    {
        workspace.agentConnectionReady = true;
        WorkItem task;
        task.id = "t1";
        task.status = WorkStatus::working;
        task.revision = 7;
        workspace.tasks.push_back(task);
    }
    AgentRun &addRun(std::string id, Agent agent, std::string state = "working")
    {
        workspace.agentRuns.push_back(test::agentRun(std::move(id), "t1", std::move(state), agent));
        return workspace.agentRuns.back();
    }
    WorkItem &task() { return workspace.tasks.front(); }
};

TEST(CodexGoalRules, TheCodexRunIsTheAssignedRunElseTheTasksFirstAndOnlyCodexCounts)
{
    Snapshot s;
    EXPECT_EQ(codexRun(nullptr, "t1"), nullptr);
    EXPECT_EQ(codexRun(&s.workspace, "t1"), nullptr);
    s.addRun("old", Agent::codex);
    s.addRun("new", Agent::claude);
    ASSERT_NE(codexRun(&s.workspace, "t1"), nullptr);
    EXPECT_EQ(codexRun(&s.workspace, "t1")->id, "old") << "no assignment: the task's first run";
    s.workspace.agentAssignments["t1"] = "new";
    EXPECT_EQ(codexRun(&s.workspace, "t1"), nullptr) << "the assigned run is another agent's";
    s.workspace.agentAssignments["t1"] = "gone";
    ASSERT_NE(codexRun(&s.workspace, "t1"), nullptr);
    EXPECT_EQ(codexRun(&s.workspace, "t1")->id, "old") << "an assignment missing from the snapshot";
}

TEST(CodexGoalRules, AGoalChangesOnlyForTheAssignedRunOfAReadyInProgressTask)
{
    const struct
    {
        const char *name;
        std::function<void(Snapshot &)> change;
        bool canChange;
    } cases[] = {
        {"assigned Codex run", [](Snapshot &) {}, true},
        {"no run and no assignment",
         [](Snapshot &s) {
             s.workspace.agentRuns.clear();
             s.workspace.agentAssignments.clear();
         },
         true},
        {"connection not ready", [](Snapshot &s) { s.workspace.agentConnectionReady = false; }, false},
        {"connection unknown", [](Snapshot &s) { s.workspace.agentConnectionReady.reset(); }, false},
        {"task to do", [](Snapshot &s) { s.task().status = WorkStatus::todo; }, false},
        {"task archived", [](Snapshot &s) { s.task().archivedAt = "2026-01-01T00:00:00Z"; }, false},
        {"stop requested", [](Snapshot &s) { s.workspace.agentRuns[0].stopRequestedAt = ""; }, false},
        {"found by task id only", [](Snapshot &s) { s.workspace.agentAssignments.clear(); }, false},
        {"assignment not in the snapshot", [](Snapshot &s) { s.workspace.agentAssignments["t1"] = "gone"; }, false},
        {"task missing", [](Snapshot &s) { s.task().id = "t2"; }, false},
    };
    for (const auto &c : cases) {
        Snapshot s;
        s.addRun("r1", Agent::codex);
        s.workspace.agentAssignments["t1"] = "r1";
        c.change(s);
        EXPECT_EQ(canChangeGoal(&s.workspace, "t1"), c.canChange) << c.name;
    }
    EXPECT_FALSE(canChangeGoal(nullptr, "t1"));
}

TEST(CodexGoalRules, LabelsActionsAndUsageTexts)
{
    const struct
    {
        const char *status;
        const char *label;
        GoalAction action;
    } statuses[] = {
        {"active", "Active", GoalAction::pause},
        {"paused", "Paused", GoalAction::resume},
        {"blocked", "Blocked", GoalAction::resume},
        {"budgetLimited", "Token budget reached", GoalAction::none},
        {"usageLimited", "Provider usage limit reached", GoalAction::none},
        {"complete", "Complete", GoalAction::none},
        {"Active", "Unavailable", GoalAction::none},
        {"", "Unavailable", GoalAction::none},
    };
    for (const auto &s : statuses) {
        EXPECT_EQ(goalLabel(s.status), QString::fromUtf8(s.label)) << s.status;
        EXPECT_EQ(goalActionFor(s.status), s.action) << s.status;
    }

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    codex_goal::Goal goal{.objective = "Ship", .status = "active", .tokenBudget = 50000, .tokensUsed = std::nullopt,
                          .timeUsedSeconds = 0, .version = "v1"};
    EXPECT_EQ(goalUsage(goal, us), GoalUsage{}) << "no tokens used: no token text even with a budget; 0 s: no time";
    goal.tokensUsed = 12345;
    goal.timeUsedSeconds = 3605;
    EXPECT_EQ(goalUsage(goal, us).tokens, "12,345 of 50,000 tokens");
    EXPECT_EQ(goalUsage(goal, us).time, "1 hr, 5 sec") << "the zero minutes are left out";
    goal.tokenBudget.reset();
    EXPECT_EQ(goalUsage(goal, us).tokens, "12,345 tokens used");
    EXPECT_EQ(shortDuration(59, us), "59 sec");
    EXPECT_EQ(shortDuration(7260, us), "2 hr, 1 min");
}

// ---- Codex goal flow ------------------------------------------------------

class ManualWatchTimer : public GoalWatchTimer
{
public:
    void start(std::chrono::milliseconds delay, std::function<void()> due) override
    {
        lastDelay = delay;
        m_due = std::move(due);
    }
    void stop() override { m_due = {}; }
    bool armed() const { return bool(m_due); }
    void fire()
    {
        ASSERT_TRUE(armed());
        std::exchange(m_due, {})();
    }
    std::chrono::milliseconds lastDelay{};

private:
    std::function<void()> m_due;
};

struct SentChange
{
    std::string runId;
    std::int64_t revision = 0;
    ops::GoalChange change;
};

codex_goal::Goal goalOf(const char *status, const char *version = "v1")
{
    return {.objective = "Ship the login fix", .status = status, .tokenBudget = std::nullopt,
            .tokensUsed = std::nullopt, .timeUsedSeconds = std::nullopt, .version = version};
}

class CodexGoalFlowTest : public ::testing::Test
{
protected:
    CodexGoalFlowTest()
    {
        snapshot.addRun("r1", Agent::codex);
        snapshot.workspace.agentAssignments["t1"] = "r1";
    }

    void open()
    {
        auto owned = std::make_unique<ManualWatchTimer>();
        timer = owned.get();
        flow = std::make_unique<CodexGoalFlow>(
            "t1", [this] { return &snapshot.workspace; },
            [this](std::string, std::string runId) {
                readRuns.push_back(runId);
                return reads.wait();
            },
            [this](std::string, std::string runId, std::int64_t revision, ops::GoalChange change) {
                sent.push_back({runId, revision, std::move(change)});
                return changes.wait();
            },
            std::move(owned));
        flow->start();
    }
    // A new snapshot, as the model publishes it.
    void publish(const std::function<void(Snapshot &)> &edit)
    {
        edit(snapshot);
        flow->snapshotChanged();
    }
    static codex_goal::Response with(std::optional<codex_goal::Goal> goal) { return {.goal = std::move(goal)}; }

    Replies<codex_goal::Response> reads;
    Replies<codex_goal::Response> changes;
    std::vector<std::string> readRuns;
    std::vector<SentChange> sent;
    Snapshot snapshot;
    ManualWatchTimer *timer = nullptr;
    std::unique_ptr<CodexGoalFlow> flow;
};

TEST_F(CodexGoalFlowTest, TheWatchReadsTwoSecondsAfterEachAnswerWhileTheRunIsActive)
{
    open();
    ASSERT_EQ(readRuns, std::vector<std::string>{"r1"});
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::reading);
    EXPECT_FALSE(timer->armed()) << "armed only after the answer";
    reads.resolve(0, [] { return with(goalOf("active")); });
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::goal);
    EXPECT_EQ(flow->button(), CodexGoalFlow::Button::pause);
    ASSERT_TRUE(timer->armed());
    EXPECT_EQ(timer->lastDelay, std::chrono::milliseconds(2000));
    timer->fire();
    EXPECT_EQ(reads.size(), 2u);

    // From "working" to "needs-input": the watch restarts, reads at once and
    // keeps polling; the answer of the read it replaced is dropped.
    publish([](Snapshot &s) { s.workspace.agentRuns[0].state = "needs-input"; });
    ASSERT_EQ(reads.size(), 3u);
    reads.resolve(1, [] { return with(goalOf("paused")); });
    EXPECT_EQ(flow->goal()->status, "active") << "an answer to a cancelled watch changes nothing";
    reads.resolve(2, [] { return with(goalOf("blocked")); });
    EXPECT_EQ(flow->goal()->status, "blocked");
    EXPECT_TRUE(timer->armed());

    // The run settles: one more read, then no polling.
    publish([](Snapshot &s) { s.workspace.agentRuns[0].state = "completed"; });
    ASSERT_EQ(reads.size(), 4u);
    reads.resolve(3, [] { return with(goalOf("complete")); });
    EXPECT_FALSE(timer->armed());
    EXPECT_EQ(flow->button(), CodexGoalFlow::Button::none);

    // The sheet closes with a read out: its answer finds nobody.
    publish([](Snapshot &s) { s.workspace.agentRuns[0].state = "working"; });
    ASSERT_EQ(reads.size(), 5u);
    flow.reset();
    reads.resolve(4, [] { return with(goalOf("active")); });
}

TEST_F(CodexGoalFlowTest, AReadForAReplacedRunIsDropped)
{
    open();
    flow->refresh();
    ASSERT_EQ(reads.size(), 2u);
    publish([](Snapshot &s) {
        s.addRun("r2", Agent::codex);
        s.workspace.agentAssignments["t1"] = "r2";
    });
    ASSERT_EQ(readRuns, (std::vector<std::string>{"r1", "r1", "r2"}));
    reads.resolve(0, [] { return with(goalOf("active", "old")); });
    reads.resolve(1, [] { return with(goalOf("active", "old")); }) ;
    EXPECT_FALSE(flow->goal()) << "neither the watch's nor Refresh's answer for r1 is taken";
    EXPECT_FALSE(flow->loaded());
    reads.resolve(2, [] { return with(goalOf("paused", "new")); });
    ASSERT_TRUE(flow->goal());
    EXPECT_EQ(flow->goal()->version, "new");

    // A task without a Codex run sends nothing and keeps reading.
    publish([](Snapshot &s) { s.workspace.agentRuns[1].agent = Agent::gemini; });
    EXPECT_EQ(reads.size(), 3u);
    flow->change("pause");
    EXPECT_TRUE(sent.empty());
}

TEST_F(CodexGoalFlowTest, AStartSendsTheObjectiveAsTypedAndTheBudgetOnlyWhenPresent)
{
    open();
    reads.resolve(0, [] { return with(std::nullopt); });
    ASSERT_EQ(flow->display(), CodexGoalFlow::Display::form);
    EXPECT_EQ(flow->button(), CodexGoalFlow::Button::start);
    EXPECT_FALSE(flow->buttonEnabled()) << "no objective yet";
    flow->setObjective(QStringLiteral(" Ship it \n"));
    flow->setBudget(QStringLiteral("1,000"));
    EXPECT_FALSE(flow->buttonEnabled());
    flow->setBudget(QStringLiteral(" 25000\n"));
    EXPECT_TRUE(flow->buttonEnabled());
    snapshot.workspace.agentRuns[0].approval = AgentRun::Approval{};
    EXPECT_FALSE(flow->buttonEnabled()) << "an approval is pending";
    snapshot.workspace.agentRuns[0].approval.reset();

    flow->change("start");
    flow->change("start"); // busy: nothing more
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(flow->busy());
    EXPECT_FALSE(flow->refreshEnabled());
    EXPECT_EQ(sent[0].runId, "r1");
    EXPECT_EQ(sent[0].revision, 7);
    EXPECT_EQ(sent[0].change.action, "start");
    EXPECT_EQ(sent[0].change.objective, " Ship it \n");
    EXPECT_EQ(sent[0].change.tokenBudget, 25000);
    EXPECT_FALSE(sent[0].change.expected) << "no goal is shown";
    EXPECT_TRUE(sent[0].change.requestKey.starts_with("mac:"));

    // Unconfirmed: the notice, the form with its text, Start again.
    changes.resolve(0, [] { return with(std::nullopt); });
    EXPECT_EQ(flow->status(), CodexGoalFlow::kWaiting);
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::form);
    EXPECT_EQ(flow->objective(), " Ship it \n");
    EXPECT_TRUE(flow->buttonEnabled());

    flow->setBudget(QStringLiteral("  "));
    flow->change("start");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].change.tokenBudget) << "a blank budget sends none";
    EXPECT_NE(sent[1].change.requestKey, sent[0].change.requestKey) << "a new key per press";
    changes.resolve(1, [] { return with(goalOf("active", "v2")); });
    EXPECT_FALSE(flow->status());
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::goal);

    // Beside a goal, "expected" is its version and nothing of the form goes.
    flow->change("pause");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].change.expected, "v2");
    EXPECT_FALSE(sent[2].change.tokenBudget);
    EXPECT_TRUE(sent[2].change.objective.empty());
}

TEST_F(CodexGoalFlowTest, TheWaitingNoticeHidesReadFailuresAndAFailedReadOtherwiseShows)
{
    open();
    reads.fail(0, "The conversation could not be read.");
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::failed);
    EXPECT_EQ(flow->button(), CodexGoalFlow::Button::none) << "the form gives way to the error";
    flow->refresh();
    reads.resolve(1, [] { return with(std::nullopt); });
    EXPECT_FALSE(flow->error()) << "a good read clears it";
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::form);

    flow->setObjective(QStringLiteral("Ship"));
    flow->change("start");
    // While the change is under way the watch does not read; it waits again.
    ASSERT_TRUE(timer->armed());
    timer->fire();
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_TRUE(timer->armed());
    flow->refresh();
    EXPECT_EQ(reads.size(), 2u) << "nor does Refresh";
    changes.resolve(0, [] { return with(std::nullopt); });

    timer->fire();
    reads.fail(2, "The service is busy.");
    EXPECT_FALSE(flow->error()) << "the notice stands";
    EXPECT_EQ(flow->status(), CodexGoalFlow::kWaiting);
    timer->fire();
    reads.resolve(3, [] { return with(goalOf("active")); });
    EXPECT_FALSE(flow->status());

    // A failed change keeps the goal and its button for another try.
    flow->change("pause");
    changes.fail(1, "The goal changed meanwhile.");
    EXPECT_EQ(flow->error(), "The goal changed meanwhile.");
    EXPECT_EQ(flow->display(), CodexGoalFlow::Display::goal);
    EXPECT_TRUE(flow->buttonEnabled());
}

TEST_F(CodexGoalFlowTest, AChangeCompletesAfterTheSheetHasGone)
{
    open();
    reads.resolve(0, [] { return with(goalOf("paused")); });
    EXPECT_EQ(flow->button(), CodexGoalFlow::Button::resume);
    flow->change("resume");
    flow.reset();
    changes.resolve(0, [] { return with(goalOf("active")); });
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].change.expected, "v1");
}

} // namespace
