// Going on with a run's conversation: resuming it, steering its turn, and
// opening it in the agent's own command line.
#include "platform/terminals/TerminalEmulators.h"
#include "workspace-service/Agents.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/process/Adoptions.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <QProcess>

namespace quillmere::workspace::ops {

namespace {

constexpr std::size_t kMaxMessage = 10'000;

TaskRow requireOpenTask(Database &db, const std::string &id)
{
    TaskRow task = requireTask(db, id);
    if (task.deleted)
        notFound("This task is in Trash.");
    return task;
}

void reopen(Ctx &ctx, TaskRow &task)
{
    task.status = WorkStatus::working;
    task.recordedCompletionAt.reset();
    task.archivedAt.reset();
    task.position = endPosition(ctx.db, task.boardId, WorkStatus::working);
    task.revision += 1;
    task.updatedAt = ctx.now;
    recordHistory(ctx, task, {"status", "position"});
    recordActivity(ctx, task, "change", "Reopened", "");
    bumpWorkspaceRevision(ctx);
}

// A thread id goes on a command line: only the characters agents use in
// their ids, and never something that reads as an option.
bool plainThreadId(const std::string &id)
{
    return !id.empty() && id.size() <= 200 && id.front() != '-'
           && id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.:")
                  == std::string::npos;
}

[[noreturn]] void openFailed(std::string message)
{
    throw OperationError(error_code::threadOpenFailed, std::move(message));
}

QStringList resumeCommand(const std::filesystem::path &tool, Agent agent, const std::string &threadId)
{
    const QString exe = QString::fromStdString(tool.string());
    const QString id = QString::fromStdString(threadId);
    switch (agent) {
    case Agent::claude:
        return {exe, "--resume=" + id};
    case Agent::codex:
        return {exe, "resume", id};
    case Agent::gemini:
        return {exe, "--resume", id};
    }
    return {};
}

bool threadInUse(Database &db, const std::string &threadId)
{
    auto &q = db.query("SELECT 1 FROM agent_runs WHERE thread_id = ?1 AND state IN (?2, ?3, ?4, ?5) LIMIT 1");
    bindWithActiveStates(q, threadId);
    const bool used = q.step();
    q.run();
    return used;
}

} // namespace

Value recoverAgentRun(Ctx &ctx, const Input &in)
{
    if (in.text("mode") != "queue")
        invalid("“mode” must be “queue”.");
    requireAgentConnection(ctx);
    TaskRow task = requireOpenTask(ctx.db, in.text("taskId"));
    expectRevision(task, in.integer("expectedRevision"));
    const std::string message = trimmed(in.text("message"));
    requireLength("message", message, kMaxMessage, "A message");
    auto latest = latestRunOf(ctx.db, task.id);
    if (!latest || latest->run.id != in.text("expectedRunId"))
        conflict("This task’s agent run changed. Review the latest run and try again.");
    if (latest->run.isActive())
        conflict("This run is still working.");
    if (!latest->run.threadId)
        conflict("This run has no conversation to resume. Send the task to an agent instead.");
    if (task.status == WorkStatus::done) {
        if (!in.optBoolean("reopenClosed").value_or(false))
            conflict("Reopen the task to resume its run.");
        reopen(ctx, task);
    }
    latest->run.setState(RunState::queued);
    latest->run.summary.clear();
    latest->run.stopRequestedAt.reset();
    latest->run.resumableStop.reset();
    latest->run.updatedAt = ctx.now;
    saveRun(ctx.db, *latest);
    adoptWaitingRequests(ctx, task.id, latest->run.id);
    if (!message.empty())
        insertUserComment(ctx, task, message, "pending", latest->run.id);
    saveTask(ctx.db, task);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(task.id);
    ctx.afterCommit.push_back([&state = ctx.state] {
        if (state.runs)
            state.runs->schedule();
    });
    return Value::object();
}

Value steerCodexTurn(Ctx &ctx, const Input &in)
{
    TaskRow task = requireOpenTask(ctx.db, in.text("taskId"));
    expectRevision(task, in.integer("expectedRevision"));
    const std::string text = trimmed(in.text("text"));
    if (text.empty())
        invalid("Write a message to send to this turn.");
    requireLength("text", text, kMaxMessage, "A message");
    const std::string turnId = in.text("turnId");
    auto run = loadRun(ctx.db, in.text("runId"));
    if (!run || run->run.taskId != task.id)
        notFound("This agent run doesn’t belong to the task.");
    if (run->run.agent != Agent::codex)
        invalid("Only a Codex turn can be steered.");
    if (!run->run.stateIs(RunState::working) || run->run.codexTurnId != turnId || run->run.stopRequestedAt
        || !ctx.state.runs || !ctx.state.runs->live(run->run.id))
        conflict("This turn has ended, so your message wasn’t sent into it.");
    const std::string commentId = insertUserComment(ctx, task, text, "pending", run->run.id);
    ctx.db.query("UPDATE comments SET steering = 'sending' WHERE id = ?1").bind(commentId).run();
    saveTask(ctx.db, task);
    ctx.events.changed = true;
    ctx.afterCommit.push_back([&state = ctx.state, runId = run->run.id, commentId, turnId, text] {
        state.runs->steer(runId, commentId, turnId, text);
    });
    return Value::object();
}

Value openAgentThread(Ctx &ctx, const Input &in)
{
    const auto run = loadRun(ctx.db, in.text("runId"));
    if (!run)
        notFound("This agent run no longer exists.");
    const auto &threadId = run->run.threadId;
    if (!threadId)
        openFailed("This run has no conversation to open.");
    if (threadInUse(ctx.db, *threadId))
        throw OperationError(error_code::threadInUse, "A run is still working in this conversation.");
    if (!plainThreadId(*threadId))
        openFailed("This conversation can’t be opened from Quillmere.");
    const auto tool = agentCommand(ctx.state, run->run.agent);
    if (!tool)
        openFailed("Install " + std::string(displayTitle(run->run.agent))
                   + " on this computer to open the conversation.");
    std::error_code ec;
    QString folder = QString::fromStdString(run->run.workingFolder);
    if (!std::filesystem::is_directory(run->run.workingFolder, ec))
        folder = QString::fromLocal8Bit(qgetenv("HOME"));
    const QStringList command = resumeCommand(*tool, run->run.agent, *threadId);
    // The app's order, the user's $TERMINAL first; one that fails to start
    // makes way for the next.
    bool found = false;
    for (const auto &terminal : platform::terminalEmulators(qEnvironmentVariable("TERMINAL"))) {
        const auto program = findTool(ctx.state, terminal.program.toStdString());
        if (!program)
            continue;
        found = true;
        qint64 pid = 0;
        if (QProcess::startDetached(QString::fromStdString(program->string()), terminal.arguments(folder, command),
                                    folder, &pid)) {
            // Its launcher exits at once, handing the terminal to the service.
            keepAdopted(pid_t(pid));
            return Value::object();
        }
    }
    if (found)
        openFailed("Quillmere couldn’t open a terminal for this conversation.");
    openFailed("No terminal was found on this computer to open this conversation in.");
}

} // namespace quillmere::workspace::ops
