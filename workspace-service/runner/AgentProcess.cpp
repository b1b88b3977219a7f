#include "workspace-service/runner/AgentProcess.h"

#include "workspace-service/process/ProcessGroup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <string_view>

namespace quillmere::workspace {

namespace {

constexpr std::size_t kStderrTail = 4096;
// One read of stdout, and what one wake-up reads before other work runs.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadPerWake = 4 * kReadChunk;
// What is still read once the agent is gone: what its pipe held, or what a
// process it left behind goes on writing, up to this.
constexpr std::size_t kReadAfterExit = 16 * kReadChunk;

bool appOwn(const QString &name)
{
    static constexpr std::array<std::string_view, 6> kQtPrefixes{"QT_",   "QTWEBENGINE_", "QML_",
                                                                 "QML2_", "QSG_",         "QV4_"};
    const std::string n = name.toStdString();
    for (const auto prefix : kQtPrefixes)
        if (n.starts_with(prefix))
            return true;
    if (!n.starts_with("QUILLMERE_"))
        return n == "PWD" || n == "OLDPWD";
    // The app's own: its profile, preview switches and development gates.
    return n == "QUILLMERE_PROFILE" || n == kRunMarker || n.ends_with("_PREVIEW") || n.starts_with("QUILLMERE_NATIVE_")
           || n.starts_with("QUILLMERE_DEVELOPMENT_") || n.starts_with("QUILLMERE_LOCAL_")
           || n == "QUILLMERE_PRIVATE_KEYRING";
}

} // namespace

QProcessEnvironment agentEnvironment(const QProcessEnvironment &user,
                                     const std::map<std::string, std::string> &additions)
{
    QProcessEnvironment env;
    for (const QString &name : user.keys())
        if (!appOwn(name))
            env.insert(name, user.value(name));
    for (const auto &[name, value] : additions)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

AgentProcess::AgentProcess(QObject *parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Stdout is our own pipe (see start()); QProcess's channel stays unused.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardError, this, &AgentProcess::readError);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Whatever is still in the pipes belongs before the exit, read or
        // paused: nothing more comes from the agent.
        if (m_stdout >= 0 && readOutput(kReadAfterExit, true))
            closeOutput(); // a process it started still holds its end
        readError();
        Q_EMIT exited(code, status == QProcess::CrashExit);
    });
}

AgentProcess::~AgentProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The owner is going away (it may hold this as a member, half
        // destroyed already): the last output and the exit reach nobody.
        disconnect(&m_process, nullptr, this, nullptr);
        signalGroup(SIGKILL);
        m_process.waitForFinished(2000);
    }
    closeOutput();
}

bool AgentProcess::start(const Launch &launch)
{
    std::filesystem::create_directories(launch.logPath.parent_path());
    m_log = std::make_unique<AgentLog>(launch.logPath);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    // Its reaper execs it: a program that cannot run is told now, not as
    // the reaper's exit.
    if (::access(launch.program.c_str(), X_OK) != 0) {
        m_error = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    QStringList args;
    for (const auto &a : launch.arguments)
        args << QString::fromStdString(a);
    m_process.setProcessEnvironment(launch.environment);
    m_process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
    // Without /proc there is no executable to be its reaper: its own group
    // then, as a command's.
    m_reaped = !jobProgram().isEmpty();
    if (m_reaped) {
        startAsJob(m_process, out[1]);
        m_process.start(jobProgram(), jobArguments(QString::fromStdString(launch.program), args));
    } else {
        startInOwnGroup(m_process, out[1]);
        m_process.start(QString::fromStdString(launch.program), args);
    }
    const bool started = m_process.waitForStarted(10'000);
    ::close(out[1]); // the agent holds it now: its end of file is the agent's
    m_stdout = out[0];
    if (!started) {
        m_error = m_process.errorString().toStdString();
        closeOutput();
        return false;
    }
    ::fcntl(m_stdout, F_SETFL, ::fcntl(m_stdout, F_GETFL) | O_NONBLOCK);
    m_stdoutNotifier = new QSocketNotifier(m_stdout, QSocketNotifier::Read, this);
    connect(m_stdoutNotifier, &QSocketNotifier::activated, this, [this] { readOutput(kReadPerWake, false); });
    m_pid = m_process.processId();
    return true;
}

bool AgentProcess::readOutput(std::size_t budget, bool paused)
{
    while (budget > 0 && (paused || !m_stdoutNotifier || m_stdoutNotifier->isEnabled())) {
        QByteArray chunk(qsizetype(std::min(kReadChunk, budget)), Qt::Uninitialized);
        const ssize_t n = ::read(m_stdout, chunk.data(), std::size_t(chunk.size()));
        if (n > 0) {
            chunk.truncate(qsizetype(n));
            budget -= std::size_t(n);
            Q_EMIT output(chunk);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            // End of file, or an error that ends the stream the same way.
            closeOutput();
            Q_EMIT outputEnded();
            return false;
        }
    }
    return true;
}

void AgentProcess::setReading(bool reading)
{
    if (m_stdoutNotifier)
        m_stdoutNotifier->setEnabled(reading);
}

void AgentProcess::closeOutput()
{
    if (m_stdoutNotifier) {
        // This may run inside the notifier's own signal.
        m_stdoutNotifier->setEnabled(false);
        m_stdoutNotifier->deleteLater();
    }
    m_stdoutNotifier = nullptr;
    if (m_stdout >= 0)
        ::close(m_stdout);
    m_stdout = -1;
}

void AgentProcess::write(std::string_view line)
{
    std::string out(line);
    out.push_back('\n');
    m_process.write(out.data(), qint64(out.size()));
}

void AgentProcess::closeInput()
{
    m_process.closeWriteChannel();
}

void AgentProcess::signalGroup(int signal)
{
    // Once it ended its pid is no longer ours to signal.
    if (running()) {
        if (m_reaped)
            signalJob(m_pid, signal);
        else
            workspace::signalGroup(m_pid, signal);
    }
}

bool AgentProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool AgentProcess::waitForExit(int ms)
{
    return !running() || m_process.waitForFinished(ms);
}

bool AgentProcess::waitForOutput(int ms)
{
    while (m_process.bytesToWrite() > 0 && m_process.waitForBytesWritten(ms)) {
    }
    if (m_stdout < 0)
        return false;
    pollfd wanted{.fd = m_stdout, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&wanted, 1, std::max(ms, 0));
    if (ready <= 0)
        return true; // nothing yet (or a signal came): the caller keeps time
    return readOutput(kReadPerWake, true);
}

void AgentProcess::readError()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    if (m_log)
        m_log->append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    m_stderrTail.append(bytes.constData(), std::size_t(bytes.size()));
    if (m_stderrTail.size() > kStderrTail)
        m_stderrTail.erase(0, m_stderrTail.size() - kStderrTail);
}

} // namespace quillmere::workspace

#include "moc_AgentProcess.cpp"
