#include "workspace-service/process/CommandRunner.h"

#include "workspace-service/process/ProcessGroup.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <coroutine>
#include <csignal>
#include <memory>
#include <vector>

namespace quillmere::workspace {

namespace {

constexpr qsizetype kErrorTail = 64 * 1024;

// What a job and the coroutine waiting on it share: the job may be gone by
// the time the coroutine reads the result.
struct Outcome
{
    CommandResult result;
    bool done = false;
    std::coroutine_handle<> waiter;
};

} // namespace

class CommandRunner::Job : public QObject
{
public:
    Job(CommandSpec spec, std::shared_ptr<Outcome> outcome, QObject *parent)
        : QObject(parent), m_spec(std::move(spec)), m_outcome(std::move(outcome))
    {
    }

    void start()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setProcessEnvironment(m_spec.environment);
        m_process.setWorkingDirectory(m_spec.workingDirectory);
        if (m_spec.input.isEmpty())
            m_process.setStandardInputFile(QProcess::nullDevice());
        startInOwnGroup(m_process);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &Job::readOutput);
        connect(&m_process, &QProcess::readyReadStandardError, this, &Job::readErrors);
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            readOutput();
            readErrors();
            if (m_outcome->done)
                return;
            m_outcome->result.exitCode = code;
            finish(status == QProcess::NormalExit ? CommandResult::Ending::exited : CommandResult::Ending::crashed);
        });
        m_process.start(m_spec.program, m_spec.arguments);
        // Starting is a fork and an exec: quick, however long the command takes.
        if (!m_process.waitForStarted(10'000)) {
            m_outcome->result.errors = m_process.errorString().toUtf8();
            finish(CommandResult::Ending::notStarted);
            return;
        }
        m_pid = m_process.processId();
        if (!m_spec.input.isEmpty()) {
            m_process.write(m_spec.input);
            m_process.closeWriteChannel();
        }
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(CommandResult::Ending::timedOut); });
        m_deadline.start(m_spec.timeout);
    }

    // The runner is going: the command ends now, and so does its caller's wait.
    std::coroutine_handle<> abandon()
    {
        if (m_outcome->done)
            return {};
        m_process.disconnect(this);
        end(CommandResult::Ending::abandoned);
        return std::exchange(m_outcome->waiter, {});
    }

    ~Job() override
    {
        m_process.disconnect(this);
        if (m_process.state() != QProcess::NotRunning) {
            signalGroup(m_pid, SIGKILL);
            m_process.waitForFinished(2'000);
        }
    }

private:
    void readOutput()
    {
        m_outcome->result.output += m_process.readAllStandardOutput();
        if (m_outcome->result.output.size() > m_spec.outputCap && !m_outcome->done)
            finish(CommandResult::Ending::outputTooLarge);
    }

    void readErrors()
    {
        QByteArray &tail = m_outcome->result.errors;
        tail += m_process.readAllStandardError();
        if (tail.size() > kErrorTail)
            tail.remove(0, tail.size() - kErrorTail);
    }

    void end(CommandResult::Ending ending)
    {
        m_deadline.stop();
        m_outcome->result.ending = ending;
        m_outcome->done = true;
        // Whatever the command started goes with it; a command that is still
        // running (a timeout, too much output) goes now.
        signalGroup(m_pid, SIGKILL);
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(2'000);
    }

    void finish(CommandResult::Ending ending)
    {
        m_process.disconnect(this);
        end(ending);
        deleteLater();
        if (auto waiter = std::exchange(m_outcome->waiter, {}))
            waiter.resume();
    }

    CommandSpec m_spec;
    std::shared_ptr<Outcome> m_outcome;
    QProcess m_process;
    QTimer m_deadline;
    qint64 m_pid = 0;
};

namespace {

struct Finished
{
    std::shared_ptr<Outcome> outcome;

    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { outcome->waiter = waiter; }
    CommandResult await_resume() { return std::move(outcome->result); }
};

} // namespace

CommandRunner::CommandRunner(QObject *parent) : QObject(parent) {}

CommandRunner::~CommandRunner()
{
    std::vector<std::coroutine_handle<>> waiters;
    for (const QPointer<Job> &job : m_jobs)
        if (job)
            if (auto waiter = job->abandon())
                waiters.push_back(waiter);
    for (const QPointer<Job> &job : m_jobs)
        delete job.data();
    m_jobs.clear();
    // Last: a resumed caller finds every job gone.
    for (auto waiter : waiters)
        waiter.resume();
}

QCoro::Task<CommandResult> CommandRunner::run(CommandSpec spec)
{
    std::erase_if(m_jobs, [](const QPointer<Job> &job) { return job.isNull(); });
    auto outcome = std::make_shared<Outcome>();
    auto *job = new Job(std::move(spec), outcome, this);
    m_jobs.emplace_back(job);
    job->start();
    // Named: see "g++ 12 and coroutines" in docs/architecture.md.
    Finished finished{outcome};
    co_return co_await finished;
}

} // namespace quillmere::workspace
