// The goal of a task's Codex conversation: "native_codex_goal" and
// "native_change_codex_goal".
#include "workspace-service/CodexGoals.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/CodexGoalSession.h"
#include "workspace-service/runner/RunSession.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

namespace quillmere::workspace {

namespace {

constexpr std::size_t kGoalObjectiveLimit = 2500; // UTF-16 units
constexpr std::int64_t kGoalBudgetMin = 1'000;
constexpr std::int64_t kGoalBudgetMax = 10'000'000;

[[noreturn]] void noCodexGoals()
{
    throw OperationError(error_code::notSupported, "The installed Codex can’t read or set a conversation’s goal.");
}

CodexGoals &codexGoals(Ctx &ctx)
{
    if (!ctx.state.codexGoals)
        noCodexGoals();
    return *ctx.state.codexGoals;
}

// The task's Codex run, which must be the run the caller showed and must
// have a thread.
AgentRun codexRunOf(Ctx &ctx, const std::string &taskId, const std::string &expectedRunId)
{
    const auto latest = latestRunOf(ctx.db, taskId);
    if (!latest || latest->run.id != expectedRunId)
        conflict("The task’s agent run changed. Open the goal again.");
    if (latest->run.agent != Agent::codex || !latest->run.threadId)
        conflict("This task’s run is not a Codex conversation with a goal to show.");
    return latest->run;
}

Value goalReply(const std::optional<codex_goal::Goal> &goal)
{
    // {goal: null}: no goal, or a change Codex has not confirmed yet.
    return Value{{"goal", goal ? encode(*goal) : Value(nullptr)}};
}

} // namespace

bool RunnerCodexGoals::available()
{
    RunSupervisor *runs = m_runs();
    return runs && runs->codexGoalsAdvertised();
}

namespace {

// Who holds the thread's goal to ask: the run's own process while it runs
// a turn, else a goal session of the service's.
struct GoalHolder
{
    RunSession *run = nullptr;
    CodexGoalSession *idle = nullptr;
};

GoalHolder goalHolder(RunSupervisor *runs, const AgentRun &run)
{
    if (!runs)
        conflict("Codex isn’t available now. Open the goal again in a moment.");
    if (RunSession *session = runs->sessionOfThread(*run.threadId)) {
        if (!session->goalsAdvertised())
            noCodexGoals();
        return {.run = session, .idle = nullptr};
    }
    CodexGoalSession *idle = nullptr;
    try {
        idle = runs->goalSession(run.id);
    } catch (const agents::AdapterError &e) {
        conflict(e.description());
    }
    if (!idle)
        noCodexGoals();
    return {.run = nullptr, .idle = idle};
}

} // namespace

std::optional<codex_goal::Goal> RunnerCodexGoals::getGoal(const AgentRun &run)
{
    const GoalHolder holder = goalHolder(m_runs(), run);
    if (holder.idle) {
        try {
            return holder.idle->read();
        } catch (const agents::AdapterError &e) {
            conflict(e.description());
        }
    }
    auto goal = holder.run->goal();
    holder.run->readGoal();
    return goal;
}

std::optional<codex_goal::Goal> RunnerCodexGoals::setGoal(const AgentRun &run, const CodexGoalChange &change)
{
    const GoalHolder holder = goalHolder(m_runs(), run);
    const agents::GoalChange asked{.action = change.action, .objective = change.objective,
                                   .tokenBudget = change.tokenBudget};
    try {
        if (holder.idle)
            holder.idle->change(asked);
        else
            holder.run->changeGoal(asked);
    } catch (const agents::AdapterError &e) {
        conflict(e.description());
    }
    // Codex confirms in its own time; its answer shows in a later read.
    return std::nullopt;
}

namespace ops {

Value codexGoal(Ctx &ctx, const Input &in)
{
    CodexGoals &goals = codexGoals(ctx);
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const AgentRun run = codexRunOf(ctx, task.id, in.text("expectedRunId"));
    return goalReply(goals.getGoal(run));
}

Value changeCodexGoal(Ctx &ctx, const Input &in)
{
    CodexGoals &goals = codexGoals(ctx);
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const AgentRun run = codexRunOf(ctx, task.id, in.text("expectedRunId"));
    expectRevision(task, in.integer("expectedRevision"));
    if (task.status != WorkStatus::working)
        invalid("A goal can be changed only while the task is In progress.");
    if (task.archivedAt)
        invalid("This task is archived. Restore it to change its goal.");
    if (run.stopRequestedAt)
        invalid("Codex is stopping. Wait until it has stopped, then try again.");
    CodexGoalChange change{.action = in.text("action"), .objective = {}, .tokenBudget = std::nullopt};
    if (change.action != "start" && change.action != "pause" && change.action != "resume")
        invalid("“action” must be “start”, “pause” or “resume”.");
    const auto current = goals.getGoal(run);
    if (change.action == "start") {
        if (current)
            conflict("This conversation already has a goal.");
        change.objective = in.text("objective");
        if (trimmed(change.objective).empty())
            invalid("“objective” must say what Codex is to finish.");
        requireLength("objective", change.objective, kGoalObjectiveLimit, "A goal");
        change.tokenBudget = in.optInteger("tokenBudget");
        if (change.tokenBudget && (*change.tokenBudget < kGoalBudgetMin || *change.tokenBudget > kGoalBudgetMax))
            invalid("“tokenBudget” must be from 1,000 to 10,000,000 tokens.");
    } else if (!current || in.optText("expected") != current->version) {
        conflict("The goal changed since it was shown. Look at it again.");
    }
    const auto confirmed = goals.setGoal(run, change);
    ctx.events.taskRuns.insert(task.id);
    return goalReply(confirmed);
}

} // namespace ops

} // namespace quillmere::workspace
