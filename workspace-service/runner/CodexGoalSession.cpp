#include "workspace-service/runner/CodexGoalSession.h"

#include <QElapsedTimer>

#include <csignal>

namespace quillmere::workspace {

namespace {

constexpr int kCloseGraceMs = 2'000;
constexpr int kTermGraceMs = 1'000;

} // namespace

CodexGoalSession::CodexGoalSession(std::string runId, std::string taskId, std::chrono::milliseconds wait,
                                   QObject *parent)
    : QObject(parent), m_runId(std::move(runId)), m_taskId(std::move(taskId)), m_wait(wait)
{
    connect(&m_process, &AgentProcess::output, this, [this](const QByteArray &bytes) {
        apply(m_adapter.onBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    });
    connect(&m_process, &AgentProcess::outputEnded, this, [this] {
        m_outputEnded = true;
        apply(m_adapter.onEnd());
    });
}

CodexGoalSession::~CodexGoalSession()
{
    close();
}

void CodexGoalSession::start(const agents::RunSetup &setup, const std::filesystem::path &logPath)
{
    const agents::ProcessLaunch launch = m_adapter.startWithoutTurn(setup);
    std::map<std::string, std::string> additions = launch.environment;
    // Found and ended with the run's processes should the service die.
    additions[kRunMarker] = m_runId;
    const AgentProcess::Launch process{
        .program = launch.program,
        .arguments = launch.arguments,
        .workingDirectory = launch.workingDirectory.empty() ? setup.cwd : launch.workingDirectory,
        .environment = agentEnvironment(QProcessEnvironment::systemEnvironment(), additions),
        .logPath = logPath};
    if (!m_process.start(process))
        throw agents::AdapterError("Codex couldn’t be started: " + m_process.error());
    for (const auto &line : launch.stdinLines)
        m_process.write(line);
}

void CodexGoalSession::open(const agents::RunSetup &setup, const std::filesystem::path &logPath)
{
    start(setup, logPath);
    if (!waitFor([this] { return m_adapter.handshakeDone(); }))
        throw agents::AdapterError("Codex didn’t answer. Try again in a moment.");
    if (m_adapter.failed())
        throw agents::AdapterError("Codex couldn’t open this conversation to show its goal. Try again in a moment.");
    if (!m_adapter.goalsAdvertised())
        return;
    // The thread's answer asks for the goal by itself.
    if (!waitFor([this] { return m_adapter.threadId() && m_adapter.goalAnswers() > 0; }))
        throw agents::AdapterError("Codex couldn’t open this conversation to show its goal. Try again in a moment.");
}

bool CodexGoalSession::alive() const
{
    return !m_outputEnded && !m_adapter.failed() && m_process.running();
}

std::optional<codex_goal::Goal> CodexGoalSession::read()
{
    const auto before = m_adapter.goalAnswers();
    apply(m_adapter.readGoal());
    if (!waitFor([&] { return m_adapter.goalAnswers() > before || !m_adapter.readingGoal(); })
        || m_adapter.goalAnswers() == before)
        throw agents::AdapterError("Codex didn’t tell the goal. Open it again in a moment.");
    return m_adapter.goal();
}

void CodexGoalSession::change(const agents::GoalChange &change)
{
    if (!alive())
        throw agents::AdapterError("Codex has no conversation running whose goal could change.");
    apply(m_adapter.changeGoal(change));
    // Written now, so the change is on its way however soon the next read comes.
    m_process.waitForOutput(0);
}

void CodexGoalSession::close()
{
    if (!m_process.running())
        return;
    // Codex's app server ends with its input.
    m_process.closeInput();
    if (m_process.waitForExit(kCloseGraceMs))
        return;
    m_process.signalGroup(SIGTERM);
    if (!m_process.waitForExit(kTermGraceMs))
        m_process.signalGroup(SIGKILL);
}

void CodexGoalSession::apply(agents::AdapterOutput out)
{
    // Nothing here is a run's: its signals (the thread, models, states) are
    // the run's business and the run is not running.
    if (m_writes)
        for (const auto &line : out.writes)
            m_process.write(line);
    if (out.closeInput)
        m_process.closeInput();
}

bool CodexGoalSession::waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (m_outputEnded || m_adapter.failed())
            return false;
        const auto left = m_wait.count() - waited.elapsed();
        if (left <= 0)
            return false;
        m_process.waitForOutput(int(left));
    }
    return true;
}

std::optional<bool> CodexGoalSession::probe(const agents::RunSetup &setup, const std::filesystem::path &logPath,
                                            std::chrono::milliseconds wait)
{
    CodexGoalSession session({}, {}, wait);
    session.m_writes = false;
    try {
        session.start(setup, logPath);
    } catch (const agents::AdapterError &) {
        return std::nullopt;
    }
    const bool answered = session.waitFor([&] { return session.m_adapter.handshakeDone(); });
    const bool advertised = session.m_adapter.goalsAdvertised();
    session.close();
    if (!answered || session.m_adapter.failed())
        return std::nullopt;
    return advertised;
}

} // namespace quillmere::workspace
