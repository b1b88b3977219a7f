#include "workspace-service/runner/RunSupervisor.h"

#include "workspace-service/AgentConnection.h"
#include "workspace-service/Agents.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/CodexGoalSession.h"
#include "workspace-service/runner/Orphans.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/RunSession.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace quillmere::workspace {

namespace {

RunClock &clockOf(RunSupervisor::Options &options, std::unique_ptr<RunClock> &own)
{
    if (!options.clock)
        own = std::make_unique<SystemRunClock>();
    return options.clock ? *options.clock : *own;
}

// The first message of a fresh run: the task as the user wrote it.
std::string taskBrief(const TaskRow &task)
{
    std::string text = "Work on the task " + task.taskKey.value_or(task.id) + ": " + task.title + "\n";
    if (!task.notes.empty())
        text += "\n" + task.notes + "\n";
    if (!task.definitionOfDone.empty())
        text += "\nDefinition of done:\n" + task.definitionOfDone + "\n";
    if (task.planMarkdown && !task.planMarkdown->empty())
        text += "\nPlan:\n" + *task.planMarkdown + "\n";
    text += "\nThe quillmere MCP tools read and update this task (its id is " + task.id + ").";
    return text;
}

} // namespace

RunSupervisor::RunSupervisor(Options options, QObject *parent)
    : QObject(parent), m_writer(std::make_unique<ConversationWriter>(options.db,
                                                                     [this](const std::set<std::string> &tasks) {
                                                                         for (const auto &t : tasks)
                                                                             m_context.taskRun(t);
                                                                     })),
      m_context{.db = options.db,
                .state = options.state,
                .clock = clockOf(options, m_ownClock),
                .writer = *m_writer,
                .locks = m_locks,
                .events = std::move(options.events),
                .timings = options.timings,
                .limits = {},
                .models = {}},
      m_adapters(std::move(options.adapters))
{
    m_writer->setGuard([this](const std::function<void()> &work) { m_context.guarded(work); });
    m_context.limits = [this](Agent agent, const agents::LimitsSignal &signal) { m_limits.record(agent, signal); };
    m_context.models = [this](Agent agent, const agents::ModelsSignal &signal) {
        m_context.state.catalog.refresh(agent, signal);
    };
}

RunSupervisor::~RunSupervisor()
{
    abandonAll();
}

void RunSupervisor::recover()
{
    std::vector<std::string> interrupted;
    {
        Transaction tx(m_context.db);
        interrupted = interruptActiveRuns(m_context.db, m_context.now());
        tx.commit();
    }
    // The agents of a killed service died with it (PR_SET_PDEATHSIG); what
    // they started themselves may not have.
    std::set<std::string> ids(interrupted.begin(), interrupted.end());
    killProcessesOfRuns(ids);
    removeRunPrivateFiles(m_context.state.profile, ids);
    std::set<std::string> known;
    auto &q = m_context.db.query("SELECT id FROM agent_runs");
    q.bind();
    while (q.step())
        known.insert(q.text(0));
    removeRunFoldersExcept(m_context.state.profile, known);
    if (!interrupted.empty())
        m_context.changed();
}

bool RunSupervisor::live(const std::string &runId) const
{
    return m_sessions.count(runId) != 0;
}

RunSession *RunSupervisor::sessionOfThread(const std::string &threadId) const
{
    for (const auto &[runId, session] : m_sessions)
        if (session->threadId() == threadId && !session->ending())
            return session;
    return nullptr;
}

void RunSupervisor::noteCodexWord(const RunSession &session)
{
    // A Codex that said it keeps goals is remembered: runs end with their
    // turns, its answer stays true.
    if (session.agent() == Agent::codex && session.ready())
        m_codexGoals = m_codexGoals.value_or(false) || session.goalsAdvertised();
}

bool RunSupervisor::codexGoalsAdvertised()
{
    for (const auto &[runId, session] : m_sessions)
        noteCodexWord(*session);
    if (m_codexGoals)
        return *m_codexGoals;
    const auto command = agentCommand(m_context.state, Agent::codex);
    if (!command)
        return false;
    // Only a Codex conversation with a thread has a goal to show: without
    // one, nobody needs the answer yet and Codex is not started to give it.
    auto &threads = m_context.db.query("SELECT 1 FROM agent_runs WHERE agent = 'codex' AND thread_id IS NOT NULL LIMIT 1");
    threads.bind();
    const bool conversations = threads.step();
    threads.run();
    if (!conversations)
        return false;
    // No Codex has answered this service yet: one is started to be asked, in
    // an empty private folder, and its word is kept. Silence (a slow start,
    // a busy machine) is no word: it is asked again a while later.
    if (m_codexSilentAt && m_context.clock.now() - *m_codexSilentAt < m_context.timings.goalAskAgain)
        return false;
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const std::filesystem::path path = folder.path().toStdString();
    const agents::RunSetup setup{.agent = Agent::codex,
                                 .executable = command->string(),
                                 .arguments = agentArguments(Agent::codex),
                                 .cwd = path.string(),
                                 .prompt = {},
                                 .model = std::nullopt,
                                 .effort = std::nullopt,
                                 .permission = AgentPermission::manual,
                                 .mcp = std::nullopt,
                                 .resumeThreadId = std::nullopt,
                                 .runFolder = path.string(),
                                 .asRoot = false};
    m_codexGoals = CodexGoalSession::probe(setup, path / "codex.log", m_context.timings.goalAnswer);
    if (!m_codexGoals)
        m_codexSilentAt = m_context.clock.now();
    return m_codexGoals.value_or(false);
}

CodexGoalSession *RunSupervisor::goalSession(const std::string &runId)
{
    const auto run = loadRun(m_context.db, runId);
    if (!run || run->run.agent != Agent::codex || !run->run.threadId)
        throw agents::AdapterError("This task’s run is not a Codex conversation with a goal to show.");
    // One Codex at a time on a thread: a run's own process is asked through
    // its session, and one that is ending is waited for.
    if (live(runId))
        throw agents::AdapterError("Codex is starting or ending a turn of this conversation. Open the goal again in a moment.");
    const std::string thread = *run->run.threadId;
    CodexGoalSession *session = nullptr;
    if (const auto it = m_goalSessions.find(thread); it != m_goalSessions.end()) {
        if (it->second->alive())
            session = it->second;
        else
            closeGoalSession(thread);
    }
    if (!session) {
        if (m_codexGoals == false)
            return nullptr; // Codex said so already: not started only to say it again
        if (!agentCommand(m_context.state, Agent::codex))
            throw agents::AdapterError("Install Codex on this computer, then open the goal again.");
        // As a run of the task would start it, less the workspace's tools:
        // no turn runs, so nothing could use them.
        auto opened = std::make_unique<CodexGoalSession>(runId, run->run.taskId, m_context.timings.goalAnswer);
        opened->open(specFor(*run, {}, false), runFolder(m_context.state.profile, runId) / "codex-goal.log");
        m_codexGoals = m_codexGoals.value_or(false) || opened->goalsAdvertised();
        if (!opened->goalsAdvertised())
            return nullptr;
        session = opened.release();
        session->setParent(this);
        m_goalSessions[thread] = session;
    }
    session->touch(m_context.clock.now());
    m_context.clock.after(m_context.timings.goalIdle, session, [this, thread] { closeIdleGoalSession(thread); });
    return session;
}

void RunSupervisor::closeIdleGoalSession(const std::string &threadId)
{
    const auto it = m_goalSessions.find(threadId);
    if (it != m_goalSessions.end() && m_context.clock.now() - it->second->lastUse() >= m_context.timings.goalIdle)
        closeGoalSession(threadId);
}

void RunSupervisor::closeGoalSession(const std::string &threadId)
{
    const auto it = m_goalSessions.find(threadId);
    if (it == m_goalSessions.end())
        return;
    CodexGoalSession *session = it->second;
    m_goalSessions.erase(it);
    session->close();
    // Later: this may run inside one of its own timers.
    session->deleteLater();
}

void RunSupervisor::closeGoalSessions(const std::string &taskId, const std::optional<std::string> &threadId)
{
    std::vector<std::string> threads;
    for (const auto &[thread, session] : m_goalSessions)
        if (session->taskId() == taskId || thread == threadId)
            threads.push_back(thread);
    for (const auto &thread : threads)
        closeGoalSession(thread);
}

bool RunSupervisor::reserveFolder(const std::string &folder, const std::string &holder)
{
    return m_locks.tryTake(folder, holder);
}

void RunSupervisor::releaseFolder(const std::string &holder)
{
    m_locks.release(holder);
}

void RunSupervisor::schedule()
{
    // Starting a run can end it at once (it cannot start), which schedules again.
    if (m_scheduling)
        return;
    m_scheduling = true;
    std::vector<StoredRun> queued;
    {
        auto &q = m_context.db.query("SELECT id FROM agent_runs WHERE state = ?1 ORDER BY created_at, rowid");
        q.bind(RunState::queued);
        std::vector<std::string> ids;
        while (q.step())
            ids.push_back(q.text(0));
        for (const auto &id : ids)
            if (auto run = loadRun(m_context.db, id))
                queued.push_back(std::move(*run));
    }
    for (auto &run : queued) {
        if (live(run.run.id) || !m_locks.tryTake(run.run.workingFolder, run.run.id))
            continue;
        launch(std::move(run));
    }
    m_scheduling = false;
}

std::string RunSupervisor::promptFor(StoredRun &run)
{
    std::vector<std::string> parts;
    if (!run.run.threadId) {
        if (const auto task = loadTask(m_context.db, run.run.taskId))
            parts.push_back(taskBrief(*task));
    }
    Transaction tx(m_context.db);
    for (CommentRow &comment :
         sql::loadAll<CommentRow, "WHERE run_id = ?1 AND delivery = 'pending' ORDER BY created_at, rowid">(
             m_context.db, run.run.id)) {
        m_context.db.query("UPDATE comments SET delivery = 'queued' WHERE id = ?1").bind(comment.id).run();
        if (!trimmed(comment.text).empty())
            parts.push_back(std::move(comment.text));
    }
    tx.commit();
    std::string prompt;
    for (const auto &p : parts)
        prompt += (prompt.empty() ? "" : "\n\n") + p;
    return prompt.empty() ? std::string("Continue.") : prompt;
}

agents::RunSetup RunSupervisor::specFor(const StoredRun &run, std::string prompt, bool withConnection)
{
    agents::RunSetup setup{.agent = run.run.agent,
                         .executable = {},
                         .arguments = agentArguments(run.run.agent),
                         .cwd = run.run.workingFolder,
                         .prompt = std::move(prompt),
                         .model = run.run.model,
                         .effort = run.run.effort,
                         .permission =
                             pairwell::json::valueOf<AgentPermission>(run.permissionMode).value_or(AgentPermission::manual),
                         .mcp = std::nullopt,
                         .resumeThreadId = run.run.threadId,
                         .runFolder = ensureRunFolder(m_context.state.profile, run.run.id).string(),
                         .asRoot = m_context.state.runsAsRoot};
    if (const auto command = agentCommand(m_context.state, run.run.agent))
        setup.executable = command->string();
    if (auto *connection = m_context.state.connection; withConnection && connection && connection->endpoint())
        setup.mcp = agents::McpGrant{.url = *connection->endpoint(),
                                    .token = connection->grants().mintRunGrant(run.run.id, run.run.taskId)};
    return setup;
}

void RunSupervisor::launch(StoredRun run)
{
    const std::string runId = run.run.id;
    // The service's own Codex of the thread ends before the run's starts.
    closeGoalSessions(run.run.taskId, run.run.threadId);
    std::string prompt = promptFor(run);
    std::optional<std::string> problem;
    std::error_code ec;
    // Queued before the connection was switched off: started now, the agent
    // could not reach its task.
    if (!agentConnectionReady(m_context.db, m_context.state))
        problem = std::string(kAgentConnectionOff);
    else if (!std::filesystem::is_directory(run.run.workingFolder, ec))
        problem = "The working folder “" + run.run.workingFolder + "” doesn’t exist.";
    else if (!agentCommand(m_context.state, run.run.agent))
        problem = "Install " + std::string(displayTitle(run.run.agent)) + " on this computer, then resume the run.";
    const Agent agent = run.run.agent;
    const auto setup = problem ? agents::RunSetup{} : specFor(run, std::move(prompt));
    if (!problem && run.run.handoff && run.run.handoff->previousAgent && !run.run.threadId)
        putHandoffNotice(run.run);
    m_context.updateRun(runId, [&](StoredRun &r) {
        r.run.setState(RunState::starting);
        r.run.summary.clear();
        r.run.logPath = (runFolder(m_context.state.profile, runId) / "agent.log").string();
    });
    auto *session = new RunSession(
        m_context, std::move(run), m_adapters(agent), [this](const std::string &id) { ready(id); },
        [this](const std::string &id) { ended(id); }, this);
    m_sessions[runId] = session;
    if (problem) {
        session->refuse(*problem);
        return;
    }
    session->start(setup);
}

// The divider in the conversation where another agent takes the thread over.
// Its id is the run's, so a second launch of the run writes it in place.
void RunSupervisor::putHandoffNotice(const AgentRun &run)
{
    const auto previous = pairwell::json::valueOf<Agent>(*run.handoff->previousAgent);
    const std::string from = previous ? std::string(displayTitle(*previous)) : *run.handoff->previousAgent;
    m_context.writer.put({.id = "handoff:" + run.id,
                          .taskId = run.taskId,
                          .runId = run.id,
                          .kind = "state",
                          .title = "Handed off to " + std::string(displayTitle(run.agent)),
                          .text = from + " stopped; " + std::string(displayTitle(run.agent))
                                  + " continues from the conversation so far.",
                          .createdAt = m_context.now()});
}

void RunSupervisor::ready(const std::string &runId)
{
    // Later, from the event loop: the session is still inside its signals.
    QTimer::singleShot(0, this, [this, runId] { m_context.guarded([&] { deliverPending(runId); }); });
}

void RunSupervisor::deliverPending(const std::string &runId)
{
    const auto it = m_sessions.find(runId);
    if (it == m_sessions.end() || it->second->ending())
        return;
    for (const CommentRow &comment :
         sql::loadAll<CommentRow, "WHERE run_id = ?1 AND delivery = 'pending' AND steering IS NULL "
                                  "ORDER BY created_at, rowid">(m_context.db, runId))
        it->second->send(comment.id, comment.text);
}

void RunSupervisor::deliver(const std::string &runId, const std::string &commentId, const std::string &text)
{
    const auto it = m_sessions.find(runId);
    if (it != m_sessions.end() && it->second->ready() && !it->second->ending()) {
        it->second->send(commentId, text);
        return;
    }
    // Not running, or not yet ready: the comment waits as "pending" and goes
    // with the run's next prompt.
    if (it == m_sessions.end())
        resume(runId, false);
}

void RunSupervisor::steer(const std::string &runId, const std::string &commentId, const std::string &turnId,
                          const std::string &text)
{
    if (const auto it = m_sessions.find(runId); it != m_sessions.end())
        it->second->steer(commentId, turnId, text);
}

void RunSupervisor::answer(const std::string &runId, const std::string &requestId, const agents::ApprovalAnswer &answer)
{
    if (const auto it = m_sessions.find(runId); it != m_sessions.end())
        it->second->answer(requestId, answer);
}

void RunSupervisor::stop(const std::string &runId)
{
    if (const auto it = m_sessions.find(runId); it != m_sessions.end()) {
        it->second->stop(RunState::canceled);
        return;
    }
    // A queued run has no process: it is stopped as soon as it is asked.
    m_context.updateRun(runId, [](StoredRun &r) {
        if (!r.run.isActive())
            return;
        r.run.setState(RunState::canceled);
        r.run.summary = "Stopped at your request.";
        r.run.stopRequestedAt.reset();
        r.run.resumableStop = r.run.threadId.has_value();
    });
}

void RunSupervisor::closeTask(const std::string &taskId)
{
    for (const auto &[id, session] : m_sessions)
        if (session->taskId() == taskId)
            session->stop(RunState::done);
}

void RunSupervisor::abandon(const std::set<std::string> &runIds)
{
    m_writer->discardRuns(runIds);
    std::vector<std::string> threads;
    for (const auto &[thread, session] : m_goalSessions)
        if (runIds.count(session->runId()))
            threads.push_back(thread);
    for (const auto &thread : threads)
        closeGoalSession(thread);
    for (const auto &id : runIds) {
        const auto it = m_sessions.find(id);
        if (it == m_sessions.end())
            continue;
        it->second->abandon();
        it->second->deleteLater();
        m_locks.release(id);
        if (auto *connection = m_context.state.connection)
            connection->grants().revokeRunGrant(id);
        m_sessions.erase(it);
    }
    killProcessesOfRuns(runIds);
}

void RunSupervisor::abandonAll()
{
    while (!m_goalSessions.empty())
        closeGoalSession(m_goalSessions.begin()->first);
    std::set<std::string> ids;
    for (const auto &[id, _] : m_sessions)
        ids.insert(id);
    abandon(ids);
}

void RunSupervisor::shutdown()
{
    m_writer->flushAll();
    while (!m_goalSessions.empty())
        closeGoalSession(m_goalSessions.begin()->first);
    // SIGTERM to every agent at once, so the CLIs can save their sessions for
    // a later resume; whatever is left after the grace goes with SIGKILL.
    constexpr int kGraceMs = 2'000;
    for (const auto &[_, session] : m_sessions)
        session->letGo();
    QElapsedTimer waited;
    waited.start();
    for (const auto &[_, session] : m_sessions)
        session->waitForExit(int(std::max<qint64>(0, kGraceMs - waited.elapsed())));
    abandonAll();
    Transaction tx(m_context.db);
    interruptActiveRuns(m_context.db, m_context.now());
    tx.commit();
}

void RunSupervisor::ended(const std::string &runId)
{
    const auto it = m_sessions.find(runId);
    if (it == m_sessions.end())
        return;
    noteCodexWord(*it->second);
    it->second->deleteLater();
    m_sessions.erase(it);
    m_locks.release(runId);
    if (auto *connection = m_context.state.connection)
        connection->grants().revokeRunGrant(runId);
    // A message that came while the run was ending resumes its thread.
    QTimer::singleShot(0, this, [this, runId] {
        m_context.guarded([&] {
            resume(runId, true);
            schedule();
        });
    });
}

void RunSupervisor::resume(const std::string &runId, bool onlyAfterTurn)
{
    const auto run = loadRun(m_context.db, runId);
    if (!run || live(runId) || !run->run.threadId || run->run.isActive() || run->run.stateIs(RunState::done))
        return;
    // With the connection off the messages wait, pending, for the delivery
    // check once it is on: a resumed agent could not reach its task.
    if (!agentConnectionReady(m_context.db, m_context.state))
        return;
    // At the end of a run, only a finished turn goes on by itself: a stopped
    // or failed run waits for the user.
    if (onlyAfterTurn && !run->run.stateIs(RunState::review))
        return;
    auto &q = m_context.db.query("SELECT 1 FROM comments WHERE run_id = ?1 AND delivery = 'pending' AND "
                                 "steering IS NULL LIMIT 1");
    q.bind(runId);
    const bool waiting = q.step();
    q.run();
    if (!waiting)
        return;
    m_context.updateRun(runId, [](StoredRun &r) { r.run.setState(RunState::queued); });
    schedule();
}

} // namespace quillmere::workspace
