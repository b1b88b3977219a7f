#include "workspace-service/process/ProcessGroup.h"

#include "workspace-service/process/Adoptions.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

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

// The keeper of a process group: a child of the group's leader, in its
// group, holding nothing but the lifeline. The leader itself dies with the
// service (its parent-death signal); what it started, in its group, would
// live on. The keeper ends it all when the service goes, and ends quietly
// when the leader ends on its own. The group's stop signals are the owner's
// business.
[[noreturn]] void keepGroup(int lifeline, pid_t leader)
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
    // Nothing else: the leader's pipes must end with the leader, and the
    // service learns that it started when the last copy of Qt's start pipe
    // closes.
    closeRange(0, lifeline - 1);
    closeRange(lifeline + 1, std::numeric_limits<int>::max());
    while (::getppid() == leader) {
        if (serviceGone(lifeline, -1))
            break;
    }
    // The leader is gone. When the service went first the kernel has closed
    // its end already; a moment's wait covers the rest of its exit.
    if (::getppid() != leader && !serviceGone(lifeline, 100))
        ::_exit(0);
    ::kill(0, SIGKILL);
    ::_exit(0);
}

} // namespace

int serviceLifeline()
{
    static const int readEnd = [] {
        int fds[2];
        return ::pipe2(fds, O_CLOEXEC) == 0 ? fds[0] : -1;
    }();
    return readEnd;
}

void noteChildren(QProcess &process)
{
    // Qt forgets the pid by the time it reports the end.
    auto pid = std::make_shared<pid_t>(0);
    QObject::connect(&process, &QProcess::started, &process, [&process, pid] {
        *pid = pid_t(process.processId());
        noteStartedChild(*pid);
    });
    QObject::connect(&process, &QProcess::finished, &process, [pid] {
        noteEndedChild(*pid);
        // What it left to the service (a group's keeper, or what was below
        // a reaper killed from outside) is ended and reaped.
        sweepAdoptedSoon();
    });
}

void startInOwnGroup(QProcess &process, int stdoutFd)
{
    const pid_t parent = ::getpid();
    const int lifeline = serviceLifeline();
    process.setChildProcessModifier([parent, lifeline, stdoutFd] {
        // Async-signal-safe calls only: this runs between fork and exec,
        // after QProcess set up the standard descriptors.
        if (stdoutFd >= 0 && ::dup2(stdoutFd, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The service may have died before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
        if (lifeline < 0)
            return;
        // A raw clone: Qt may have made this process with vfork semantics,
        // and the C library's fork would run the service's fork handlers.
        const pid_t leader = ::getpid();
        if (::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr) == 0)
            keepGroup(lifeline, leader);
    });
    noteChildren(process);
}

void leaveControllingTerminal()
{
    // A session leader letting go would hang up its whole session: the app
    // never starts the service as one.
    if (::getsid(0) == ::getpid())
        return;
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return; // none to let go of
    ::ioctl(tty, TIOCNOTTY);
    ::close(tty);
}

void signalGroup(qint64 leader, int signal)
{
    // setpgid made the process the leader of a group of its own: its pid names it.
    if (leader > 0)
        ::kill(-pid_t(leader), signal);
}

} // namespace quillmere::workspace
