#include "workspace-service/Runs.h"

#include "pairwell/json/Uuid.h"
#include "workspace-service/Agents.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

namespace quillmere::workspace {

namespace {

std::string checkedAgent(Ctx &ctx, const Input &in)
{
    if (!in.has("agent") || in.isNull("agent"))
        return defaultAgent(ctx.db);
    const std::string agent = in.text("agent");
    if (!pairwell::json::valueOf<Agent>(agent))
        invalid("“agent” must be one of “claude-code”, “codex”, “gemini”.");
    return agent;
}

void schedule(Ctx &ctx)
{
    ctx.afterCommit.push_back([&state = ctx.state] {
        if (state.runs)
            state.runs->schedule();
    });
}

} // namespace

void requireAgentConnection(Ctx &ctx)
{
    // The app refuses this itself, but the phone and any other client reach
    // the service directly.
    if (!agentConnectionReady(ctx))
        throw OperationError(error_code::mcpDisabled, std::string(kAgentConnectionOff));
}

std::string insertUserComment(Ctx &ctx, TaskRow &task, const std::string &text, std::string_view delivery,
                              const std::optional<std::string> &runId)
{
    const std::string id = pairwell::newUuidText();
    sql::insert(ctx.db, userComment(id, task.id, text, ctx.now, std::string(delivery), runId));
    task.commentCount += 1;
    ctx.db.query("UPDATE tasks SET comment_count = ?2 WHERE id = ?1").bind(task.id, task.commentCount).run();
    recordActivity(ctx, task, "comment", "Revision request", text, id);
    ctx.events.taskRuns.insert(task.id);
    return id;
}

void startRun(Ctx &ctx, const Input &in, TaskRow &task, bool ownCheckout)
{
    const std::string agentText = checkedAgent(ctx, in);
    const Agent agent = *pairwell::json::valueOf<Agent>(agentText);
    const auto model = in.optText("model");
    const auto effort = in.optText("effort");
    const auto comment = in.optText("dispatchComment");
    if (model)
        requireLength("model", *model, 200, "A model name");
    if (effort)
        requireLength("effort", *effort, 100, "An effort level");
    if (comment)
        requireLength("dispatchComment", *comment, 10'000, "A revision request");
    requireAgentConnection(ctx);
    if (!agentInstalled(ctx.state, agentText))
        throw OperationError(error_code::agentNotInstalled, "Install " + std::string(displayTitle(agent))
                                                                + " on this computer, then send the task again.");
    const std::string folder = effectiveFolder(ctx.db, task.boardId);
    if (folder.empty())
        throw OperationError(error_code::agentSetupRequired,
                             "Choose the folder agents work in (Settings → Task agent), then send the task again.");
    if (const auto latest = latestRunOf(ctx.db, task.id); latest && latest->run.isActive())
        conflict("An agent is already working on this task. Stop its run before sending it again.");
    std::optional<PreparedCheckout> checkout;
    if (ownCheckout) {
        const auto &prepared = ctx.state.preparedCheckout;
        if (!prepared || prepared->projectFolder != folder || prepared->taskId != task.id)
            throw CheckoutNeeded{.projectFolder = folder, .taskId = task.id};
        checkout = prepared;
    }

    const std::string runId = pairwell::newUuidText();
    insertRun(ctx.db, StoredRun{.run = {.id = runId,
                                        .taskId = task.id,
                                        .agent = agent,
                                        .workingFolder = checkout ? checkout->worktree : folder,
                                        .state = std::string(pairwell::json::textOf(RunState::queued)),
                                        .threadId = std::nullopt,
                                        .pickedUpAt = std::nullopt,
                                        .updatedAt = ctx.now,
                                        .summary = "",
                                        .approval = std::nullopt,
                                        .resumableStop = std::nullopt,
                                        .awaitingProvider = std::nullopt,
                                        .codexTurnId = std::nullopt,
                                        .stopRequestedAt = std::nullopt,
                                        .model = model,
                                        .effort = effort,
                                        .usage = std::nullopt,
                                        .taskWorkspace = checkout ? std::optional(
                                                             AgentRun::TaskWorkspace{.worktree = checkout->worktree})
                                                                  : std::nullopt,
                                        .startCommit = checkout ? std::optional(checkout->startCommit) : std::nullopt,
                                        .previewUrl = std::nullopt,
                                        .logPath = std::nullopt,
                                        .changes = std::nullopt,
                                        .handoff = std::nullopt},
                                .createdAt = ctx.now,
                                .permissionMode = setting(ctx.db, "permissionMode", "manual"),
                                .prompt = ""});
    adoptWaitingRequests(ctx, task.id, runId);
    if (comment && !trimmed(*comment).empty())
        insertUserComment(ctx, task, trimmed(*comment), "pending", runId);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(task.id);
    schedule(ctx);
}

bool addressToAgent(Ctx &ctx, const std::string &taskId, const std::string &commentId, const std::string &text)
{
    const auto latest = latestRunOf(ctx.db, taskId);
    if (!latest || latest->run.stateIs(RunState::done) || (!latest->run.isActive() && !latest->run.threadId))
        return false;
    ctx.db.query("UPDATE comments SET run_id = ?2 WHERE id = ?1").bind(commentId, latest->run.id).run();
    ctx.afterCommit.push_back([&state = ctx.state, runId = latest->run.id, commentId, text] {
        if (state.runs)
            state.runs->deliver(runId, commentId, text);
    });
    return true;
}

void adoptWaitingRequests(Ctx &ctx, const std::string &taskId, const std::string &runId)
{
    ctx.db
        .query("UPDATE comments SET run_id = ?2 WHERE task_id = ?1 AND source = 'user' AND delivery = 'pending' "
               "AND steering IS NULL AND (run_id IS NULL OR run_id <> ?2)")
        .bind(taskId, runId)
        .run();
}

std::int64_t deliverWaitingRequests(Ctx &ctx)
{
    if (!ctx.state.runs || !agentConnectionReady(ctx))
        return 0;
    const auto waiting = sql::loadAll<CommentRow, "WHERE source = 'user' AND delivery = 'pending' AND steering IS NULL "
                                                  "AND task_id IN (SELECT id FROM tasks WHERE deleted = 0 AND "
                                                  "status = 'In progress') ORDER BY created_at, rowid">(ctx.db);
    std::int64_t handed = 0;
    for (const auto &w : waiting) {
        // A request of a live run was already handed to it, or goes once the
        // agent is ready; a screenshot alone gives the agent nothing to read.
        if ((w.runId && ctx.state.runs->live(*w.runId)) || trimmed(w.text).empty())
            continue;
        if (addressToAgent(ctx, w.taskId, w.id, w.text)) {
            ++handed;
            ctx.events.taskRuns.insert(w.taskId);
        }
    }
    if (handed > 0)
        ctx.events.changed = true;
    return handed;
}

void stopAgentWork(Ctx &ctx, const std::string &taskId)
{
    auto latest = latestRunOf(ctx.db, taskId);
    if (!latest || !latest->run.isActive() || latest->run.stopRequestedAt)
        return;
    latest->run.stopRequestedAt = ctx.now;
    latest->run.updatedAt = ctx.now;
    saveRun(ctx.db, *latest);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(taskId);
    ctx.afterCommit.push_back([&state = ctx.state, id = latest->run.id] {
        if (state.runs)
            state.runs->stop(id);
    });
}

TaskAgentRecovery recoveryOf(const TaskRow &task, const AgentRun &run)
{
    TaskAgentRecovery recovery{.run = run, .recovery = {.actions = {}, .requiresReopen = std::nullopt}};
    if (run.threadId && !run.isActive())
        recovery.recovery.actions.push_back("queue");
    if (task.status == WorkStatus::done)
        recovery.recovery.requiresReopen = true;
    return recovery;
}

void closeRunsOf(Ctx &ctx, const std::string &taskId)
{
    auto latest = latestRunOf(ctx.db, taskId);
    if (!latest)
        return;
    const AgentRun &run = latest->run;
    if (run.isActive()) {
        ctx.afterCommit.push_back([&s = ctx.state, taskId, runId = run.id] {
            if (s.runs && s.runs->live(runId))
                s.runs->closeTask(taskId);
        });
        if (!run.stateIs(RunState::queued) && !run.stateIs(RunState::starting))
            return; // the session closes it once its process has ended
    } else if (!run.stateIs(RunState::review) && !run.stateIs(RunState::waitingInput)) {
        return; // a failed, stopped or interrupted run stays the record of what happened
    }
    latest->run.setState(RunState::done);
    latest->run.stopRequestedAt.reset();
    latest->run.updatedAt = ctx.now;
    saveRun(ctx.db, *latest);
    ctx.events.taskRuns.insert(taskId);
}

void forgetRunsOf(Ctx &ctx, const std::vector<std::string> &taskIds)
{
    std::set<std::string> runIds;
    auto &q = ctx.db.query("SELECT id FROM agent_runs WHERE task_id = ?1");
    for (const auto &taskId : taskIds) {
        q.bind(taskId);
        while (q.step())
            runIds.insert(q.text(0));
    }
    if (runIds.empty())
        return;
    ctx.afterCommit.push_back([&state = ctx.state, runIds] {
        if (state.runs)
            state.runs->abandon(runIds);
        removeRunFolders(state.profile, runIds);
    });
}

} // namespace quillmere::workspace
