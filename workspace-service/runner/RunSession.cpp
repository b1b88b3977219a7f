#include "workspace-service/runner/RunSession.h"

#include "pairwell/json/Dates.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/runner/Orphans.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/TaskMoves.h"

#include <QTimer>

#include <csignal>

namespace quillmere::workspace {

namespace {

// How much of the agent's output one turn of the event loop takes on, so that
// requests arriving during a flood wait for one slice at most.
constexpr std::size_t kDrainSlice = 16 * 1024;
// Past this many events waiting to be written, the agent's output waits too:
// what it wrote is held as bytes, not as a growing heap of rows.
constexpr std::size_t kWriterBacklog = 4096;
// And past this many bytes of them: rows of up to 256 KiB each would make
// the count alone a gigabyte.
constexpr std::size_t kWriterBacklogBytes = 16 * 1024 * 1024;
// Past this many bytes read and not yet taken by the adapter, the agent's
// pipe is no longer read: it fills, and the agent waits to write more.
constexpr std::size_t kUnreadLimit = 1024 * 1024;

std::string secondsText(std::chrono::milliseconds ms)
{
    return std::to_string(std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(ms).count()));
}

} // namespace

RunSession::RunSession(RunContext &context, StoredRun run, std::unique_ptr<agents::AgentAdapter> adapter, Notify ready,
                       Notify ended, QObject *parent)
    : QObject(parent), m_context(context), m_runId(run.run.id), m_taskId(run.run.taskId), m_agent(run.run.agent),
      m_agentName(std::string(displayTitle(run.run.agent))), m_adapter(std::move(adapter)), m_onReady(std::move(ready)),
      m_onEnded(std::move(ended))
{
    connect(&m_process, &AgentProcess::output, this, &RunSession::onOutput);
    connect(&m_process, &AgentProcess::outputEnded, this, [this] { m_context.guarded([this] { onOutputEnded(); }); });
    connect(&m_process, &AgentProcess::exited, this,
            [this](int code, bool crashed) { m_context.guarded([&] { onExited(code, crashed); }); });
}

RunSession::~RunSession()
{
    if (!m_finished)
        abandon();
}

bool RunSession::start(const agents::RunSetup &setup)
{
    agents::ProcessLaunch launch;
    try {
        launch = m_adapter->start(setup);
    } catch (const pairwell::Error &e) {
        finish({.code = 0, .crashed = false, .failed = true, .message = e.description()});
        return false;
    }
    const std::filesystem::path folder = setup.runFolder;
    for (const auto &file : launch.files) {
        // An adapter writes only inside the run's own folder.
        const auto path = std::filesystem::path(file.path).lexically_normal();
        const auto relative = path.lexically_relative(folder);
        if (relative.empty() || relative.begin()->string() == ".." || !path.is_absolute()) {
            finish({.code = 0,
                    .crashed = false,
                    .failed = true,
                    .message = "Quillmere refused to write a file outside the run’s folder."});
            return false;
        }
        writePrivateFile(path, file.contents);
    }
    std::map<std::string, std::string> additions = launch.environment;
    additions[kRunMarker] = m_runId;
    const AgentProcess::Launch process{
        .program = launch.program,
        .arguments = launch.arguments,
        .workingDirectory = launch.workingDirectory.empty() ? setup.cwd : launch.workingDirectory,
        .environment = agentEnvironment(QProcessEnvironment::systemEnvironment(), additions),
        .logPath = folder / "agent.log"};
    if (!m_process.start(process)) {
        finish({.code = 0,
                .crashed = false,
                .failed = true,
                .message = m_adapter->agentName() + " couldn’t be started: " + m_process.error()});
        return false;
    }
    for (const auto &line : launch.stdinLines)
        m_process.write(line);
    if (launch.closeInput)
        m_process.closeInput();
    m_context.clock.after(m_context.timings.handshake, this, [this] {
        if (!m_ready && !m_finished && !m_ending)
            fail(m_adapter->agentName() + " didn’t answer within " + secondsText(m_context.timings.handshake)
                 + " seconds.");
    });
    // The first lines were written before anything was read: nothing to guard.
    return true;
}

void RunSession::send(const std::string &commentId, const std::string &text)
{
    try {
        apply(m_adapter->send(commentId, text));
    } catch (const pairwell::Error &e) {
        qCWarning(lcServiceRuns, "a message could not go to the agent: %s", e.what());
    }
}

void RunSession::steer(const std::string &commentId, const std::string &turnId, const std::string &text)
{
    m_steering.insert(commentId);
    try {
        apply(m_adapter->steer(commentId, turnId, text));
    } catch (const pairwell::Error &e) {
        handleSteer({.messageId = commentId, .accepted = false, .turnId = turnId, .message = e.description()});
    }
}

void RunSession::answer(const std::string &requestId, const agents::ApprovalAnswer &answer)
{
    try {
        apply(m_adapter->answer(requestId, answer));
    } catch (const pairwell::Error &e) {
        qCWarning(lcServiceRuns, "an answer could not go to the agent: %s", e.what());
    }
}

void RunSession::stop(RunState closedState)
{
    if (m_finished)
        return;
    m_stopping = true;
    m_closedState = closedState;
    if (!m_ending) {
        try {
            apply(m_adapter->interrupt());
        } catch (const pairwell::Error &) {
            // Nothing to interrupt: ending the process is the stop.
        }
    }
    endProcess();
}

void RunSession::letGo()
{
    m_finished = true;
    m_usage.reset();
    m_context.writer.discardRuns({m_runId});
    m_process.signalGroup(SIGTERM);
    removeRunPrivateFiles(m_context.state.profile, {m_runId});
}

bool RunSession::waitForExit(int ms)
{
    return m_process.waitForExit(ms);
}

void RunSession::refuse(const std::string &message)
{
    finish({.code = 0, .crashed = false, .failed = true, .message = message});
}

void RunSession::abandon()
{
    m_finished = true;
    m_abandoned = true;
    m_usage.reset();
    m_context.writer.discardRuns({m_runId});
    m_process.signalGroup(SIGKILL);
    killProcessesOfRuns({m_runId});
    removeRunPrivateFiles(m_context.state.profile, {m_runId});
}

void RunSession::onOutput(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_pending.push_back(bytes);
    m_unread += std::size_t(bytes.size());
    if (m_unread > kUnreadLimit)
        m_process.setReading(false);
    drainSoon();
}

void RunSession::onOutputEnded()
{
    m_outputEnded = true;
    drainSoon();
}

void RunSession::drainSoon()
{
    if (m_draining)
        return;
    m_draining = true;
    QTimer::singleShot(0, this, [this] { m_context.guarded([this] { drain(); }); });
}

void RunSession::drain()
{
    m_draining = false;
    if (m_finished)
        return;
    if (!unread()) {
        if (m_outputEnded)
            readToTheEnd();
        if (m_exit)
            settleExit();
        return;
    }
    if (m_context.writer.pending() > kWriterBacklog || m_context.writer.pendingBytes() > kWriterBacklogBytes) {
        m_draining = true;
        m_context.writer.flushSoon();
        QTimer::singleShot(5, this, [this] { m_context.guarded([this] { drain(); }); });
        return;
    }
    // The adapter keeps a line cut between two slices, so a slice may end
    // anywhere; it never reaches past the first chunk.
    const QByteArray chunk = m_pending.front();
    const std::size_t take = std::min(kDrainSlice, std::size_t(chunk.size()) - m_read);
    const std::string_view slice(chunk.constData() + m_read, take);
    m_read += take;
    m_unread -= take;
    if (m_read == std::size_t(chunk.size())) {
        m_pending.pop_front();
        m_read = 0;
    }
    if (m_unread <= kUnreadLimit / 2)
        m_process.setReading(true);
    apply(m_adapter->onBytes(slice));
    if (unread() || m_exit || m_outputEnded)
        drainSoon();
}

void RunSession::readToTheEnd()
{
    if (m_endRead)
        return;
    m_endRead = true;
    apply(m_adapter->onEnd());
    if (m_exit || m_finished)
        return;
    // The protocol is over. An agent still running after a grace can no
    // longer be heard: it is ended as a stop ends it.
    m_context.clock.after(m_context.timings.exitAfterOutput, this, [this] {
        if (!m_finished && m_process.running())
            fail(m_adapter->agentName() + " stopped answering: it closed its output but kept running, so the run was stopped.");
    });
}

void RunSession::apply(agents::AdapterOutput out)
{
    if (m_finished)
        return;
    for (const auto &line : out.writes)
        m_process.write(line);
    if (out.closeInput)
        m_process.closeInput();
    // The adapter says a turn ended only when no message it holds or wrote
    // waits for another turn; the run then ends once the whole step is taken.
    m_turnEndedInOutput = false;
    for (const auto &signal : out.runSignals) {
        handle(signal);
        if (m_finished)
            return;
    }
    if (m_turnEndedInOutput)
        turnEnded();
}

void RunSession::readGoal()
{
    if (!m_finished && !m_ending)
        apply(m_adapter->readGoal());
}

void RunSession::changeGoal(const agents::GoalChange &change)
{
    if (m_finished || m_ending)
        throw agents::AdapterError("Codex is ending. Open the goal again once it runs.");
    apply(m_adapter->changeGoal(change));
}

void RunSession::fail(const std::string &message)
{
    if (m_outcome || m_finished)
        return;
    m_outcome = RunState::failed;
    m_summary = message;
    endProcess();
}

void RunSession::endProcess()
{
    if (m_ending || m_finished)
        return;
    m_ending = true;
    m_process.closeInput();
    const auto grace = m_context.timings.stopGrace;
    m_context.clock.after(grace, this, [this, grace] {
        if (!m_process.running())
            return;
        m_process.signalGroup(SIGTERM);
        m_context.clock.after(grace, this, [this] {
            if (m_process.running())
                m_process.signalGroup(SIGKILL);
        });
    });
}

void RunSession::onExited(int code, bool crashed)
{
    m_exit = ExitStatus{.code = code, .crashed = crashed};
    settleExit();
}

void RunSession::settleExit()
{
    if (m_finished)
        return;
    // Whatever the agent wrote before it went is read first, a slice per turn
    // of the event loop like the rest of its output.
    if (unread()) {
        drainSoon();
        return;
    }
    const auto [code, crashed] = *m_exit;
    readToTheEnd();
    if (m_finished)
        return;
    const auto out = m_adapter->onExit({.code = code, .crashed = crashed, .stderrTail = m_process.stderrTail()});
    agents::ExitSignal verdict{.code = code, .crashed = crashed, .failed = code != 0 || crashed, .message = {}};
    for (const auto &signal : out.runSignals)
        if (const auto *exit = std::get_if<agents::ExitSignal>(&signal))
            verdict = *exit;
    finish(verdict);
}

} // namespace quillmere::workspace
