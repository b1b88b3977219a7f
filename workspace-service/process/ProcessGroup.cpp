#include "workspace-service/process/ProcessGroup.h"

#include "workspace-service/process/Adoptions.h"
#include "workspace-service/process/GroupKeeper.h"

#include <QProcess>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

// What a command's leader needs to start its keeper, all on its stack:
// between fork and exec nothing may allocate.
struct KeeperStart
{
    const char *program = nullptr; // found before the fork
    int lifeline = -1;
    char lifelineText[12] = {};
    char leaderText[12] = {};
    int failure = 0; // written by the clone below, which shares this memory
};

// Allocates nothing, and leaves the text terminated.
void formatNumber(long value, char (&text)[12])
{
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
}

// The keeper program beside this executable; empty when it is not there
// (a test program that runs the service's code in its own process).
const char *keeperProgram()
{
    static const std::string program = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return std::string();
        const std::string candidate = (self.parent_path() / kGroupKeeperName).string();
        return ::access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
    }();
    return program.empty() ? nullptr : program.c_str();
}

// The clone's side of startKeeper: a copy of the leader's descriptors and
// its memory until the exec, on a stack of the leader's: its frame stays out
// of the address sanitizer's books, which the leader's own frame keeps.
__attribute__((no_sanitize_address)) int execKeeper(void *argument)
{
    auto *start = static_cast<KeeperStart *>(argument);
    // The lifeline is the keeper's to hold past the exec; nothing else is.
    if (::fcntl(start->lifeline, F_SETFD, 0) != 0) {
        start->failure = errno;
        ::_exit(127);
    }
    char *const arguments[] = {const_cast<char *>(start->program), start->lifelineText, start->leaderText, nullptr};
    char *const environment[] = {nullptr};
    ::execve(start->program, arguments, environment);
    start->failure = errno ? errno : ENOEXEC;
    ::_exit(127);
}

// Starts the keeper as a program of its own: a clone that shares the
// leader's memory until its exec, as posix_spawn does, so nothing of the
// service is copied. False when the program did not start.
bool startKeeper(KeeperStart &start)
{
    formatNumber(start.lifeline, start.lifelineText);
    formatNumber(::getpid(), start.leaderText);
    // No handler of the service may run in the clone while it shares this
    // memory; the keeper sets its own after the exec.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    alignas(64) char stack[16 * 1024];
    const pid_t keeper = ::clone(execKeeper, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (keeper <= 0)
        return false;
    if (start.failure == 0)
        return true;
    ::waitpid(keeper, nullptr, 0);
    return false;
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
    const char *program = keeperProgram();
    process.setChildProcessModifier([parent, lifeline, stdoutFd, program] {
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
        KeeperStart start{.program = program, .lifeline = lifeline};
        if (program && startKeeper(start))
            return;
        // Where the program cannot start, a raw clone of this process keeps
        // the group: a copy of the service until the command's exec. Raw,
        // because Qt may have made this process with vfork semantics, and
        // the C library's fork would run the service's fork handlers.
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
