#include "workspace-service/runner/AgentProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// A pipe nobody writes to, whose write end only the service holds (it is
// closed on exec): its read end reaches end of file exactly when the service
// is gone, however it went.
int serviceLifeline()
{
    static const int readEnd = [] {
        int fds[2];
        return ::pipe2(fds, O_CLOEXEC) == 0 ? fds[0] : -1;
    }();
    return readEnd;
}

void wake(int) {}

bool serviceGone(int lifeline, int waitMs)
{
    pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
    char byte;
    return ::poll(&watch, 1, waitMs) > 0 && ::read(lifeline, &byte, 1) == 0;
}

void closeRange(int from, int to)
{
    if (from > to)
        return;
    if (::close_range(unsigned(from), unsigned(to), 0) != 0)
        for (int fd = from; fd <= std::min(to, 4095); ++fd)
            ::close(fd);
}

// The keeper of an agent's process group: a child of the agent, in its group,
// holding nothing but the lifeline. The agent itself dies with the service
// (its parent-death signal); what it started, in its group, would live on.
// The keeper ends it all when the service goes, and ends quietly when the
// agent ends on its own. The group's stop signals are the agent's business.
[[noreturn]] void keepGroup(int lifeline, pid_t agent)
{
    struct sigaction action
    {
    };
    action.sa_handler = wake; // no SA_RESTART: the wait below returns
    ::sigaction(SIGUSR2, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
    sigset_t wakes;
    sigemptyset(&wakes);
    sigaddset(&wakes, SIGUSR2);
    ::sigprocmask(SIG_UNBLOCK, &wakes, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR2);
    // Nothing else: the agent's pipes must end with the agent, and the
    // service learns that the agent started when the last copy of Qt's
    // start pipe closes.
    closeRange(0, lifeline - 1);
    closeRange(lifeline + 1, std::numeric_limits<int>::max());
    while (::getppid() == agent) {
        if (serviceGone(lifeline, -1))
            break;
    }
    // The agent is gone. When the service went first the kernel has closed
    // its end already; a moment's wait covers the rest of its exit.
    if (::getppid() != agent && !serviceGone(lifeline, 100))
        ::_exit(0);
    ::kill(0, SIGKILL);
    ::_exit(0);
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
    const pid_t parent = ::getpid();
    const int lifeline = serviceLifeline();
    const int stdoutEnd = out[1];
    m_process.setChildProcessModifier([parent, lifeline, stdoutEnd] {
        // Async-signal-safe calls only: this runs between fork and exec, after
        // QProcess set up the standard descriptors.
        if (::dup2(stdoutEnd, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The service may have died before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
        if (lifeline < 0)
            return;
        // A raw clone: Qt may have made this process with vfork semantics,
        // and the C library's fork would run the service's fork handlers.
        const pid_t agent = ::getpid();
        if (::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr) == 0)
            keepGroup(lifeline, agent);
    });
    QStringList args;
    for (const auto &a : launch.arguments)
        args << QString::fromStdString(a);
    m_process.setProcessEnvironment(launch.environment);
    m_process.setWorkingDirectory(QString::fromStdString(launch.workingDirectory));
    m_process.start(QString::fromStdString(launch.program), args);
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
    // setsid made the agent the leader of a group of its own: its pid names it.
    if (m_pid > 0)
        ::kill(-pid_t(m_pid), signal);
}

bool AgentProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool AgentProcess::waitForExit(int ms)
{
    return !running() || m_process.waitForFinished(ms);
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
