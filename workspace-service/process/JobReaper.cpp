// A job's reaper: what this executable is when started with kJobReaperFlag.
// It runs before main(), in a process of its own, single-threaded.
#include "workspace-service/process/JobReaper.h"

#include "workspace-service/process/ProcessGroup.h"

#include <QProcess>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

volatile sig_atomic_t g_endJob = 0;
volatile sig_atomic_t g_forward = 0;

void noteEnd(int) { g_endJob = 1; }
void noteForward(int signal) { g_forward = signal; }
void wakeUp(int) {}

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void closeDescriptors(int from, int to)
{
    if (from > to)
        return;
    if (::close_range(unsigned(from), unsigned(to), 0) != 0)
        for (int fd = from; fd <= (to < 4095 ? to : 4095); ++fd)
            ::close(fd);
}

void handle(int signal, void (*handler)(int), const sigset_t &blocked)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler; // no SA_RESTART: the wait below returns
    action.sa_mask = blocked;
    ::sigaction(signal, &action, nullptr);
}

// The parent of process `pid` as /proc tells it; 0 when it cannot be read.
pid_t parentOf(int proc, pid_t pid)
{
    char path[24];
    char digits[16];
    int count = 0;
    for (long rest = pid; rest > 0 && count < 15; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    int at = 0;
    while (count > 0)
        path[at++] = digits[--count];
    for (const char c : "/stat")
        path[at++] = c;
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    // "pid (name) S ppid …": the name may hold blanks and parentheses.
    ssize_t close = n - 1;
    while (close >= 0 && text[close] != ')')
        --close;
    ssize_t field = close + 4; // past ") S "
    long parent = 0;
    for (; field < n && text[field] >= '0' && text[field] <= '9'; ++field)
        parent = parent * 10 + (text[field] - '0');
    return close < 0 ? 0 : pid_t(parent);
}

struct DirectoryEntry
{
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Sends SIGKILL to every child of this process; false when /proc cannot
// be read, so none can be found.
bool killChildren()
{
    const pid_t self = ::getpid();
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const DirectoryEntry *>(buffer + at);
            at += entry->length;
            long pid = 0;
            const char *c = entry->name;
            for (; *c >= '0' && *c <= '9' && pid < INT_MAX / 10; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c == '\0' && pid > 0 && parentOf(proc, pid_t(pid)) == self)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    ::close(proc);
    return true;
}

// Kills what is left below the reaper and reaps it all: each process's own
// children come to the reaper as it dies, so rounds go on until none is left.
void endDescendants()
{
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
        if (reaped > 0 || (reaped < 0 && errno == EINTR))
            continue;
        if (reaped < 0) // ECHILD: nothing is left
            return;
        if (!killChildren())
            return;
        if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD)
            return;
    }
}

// Ends this process the way the job's ended, so the service reads the job's
// own status or signal.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The default action, set past any interceptor of sigaction: an
        // all-zero action is SIG_DFL whatever the kernel's layout.
        const unsigned long defaults[4] = {0, 0, 0, 0};
        ::syscall(SYS_rt_sigaction, signal, defaults, nullptr, sizeof(unsigned long));
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

bool serviceGone(int lifeline)
{
    pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
    char byte;
    return ::poll(&watch, 1, 0) > 0 && ::read(lifeline, &byte, 1) == 0;
}

// Starts the program below this process: its own group, ended with its
// reaper, none of the reaper's own descriptors.
pid_t startProgram(int lifeline, char **argv, char **envp)
{
    const pid_t reaper = ::getpid();
    const pid_t job = ::fork();
    if (job != 0)
        return job;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != reaper)
        ::_exit(127);
    if (lifeline >= 0)
        ::close(lifeline);
    ::execve(argv[0], argv, envp);
    // The job's stderr is the agent's log: say why it never ran.
    const char *why = std::strerror(errno);
    for (const char *part : {"quillmere: cannot run ", static_cast<const char *>(argv[0]), ": ", why, "\n"})
        (void)!::write(STDERR_FILENO, part, std::strlen(part));
    ::_exit(127);
}

[[noreturn]] void reapJob(int lifeline, char **argv, char **envp)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, kEndJob, SIGUSR2, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&handled, signal);
    // Signals count only while waiting, so none slips between a check and
    // the wait; held until the handlers below are in place.
    ::sigprocmask(SIG_SETMASK, &handled, nullptr);
    const pid_t job = startProgram(lifeline, argv, envp);
    if (job < 0)
        ::_exit(127);
    handle(SIGCHLD, wakeUp, handled);
    handle(SIGUSR2, wakeUp, handled);
    handle(kEndJob, noteEnd, handled);
    for (const int signal : kForwarded)
        handle(signal, noteForward, handled);
    handle(SIGPIPE, SIG_IGN, handled);
    // Nothing but the lifeline: the job's pipes must end with the job.
    closeDescriptors(0, lifeline - 1);
    closeDescriptors(lifeline + 1, INT_MAX);
    // Woken when the service goes; the lifeline then tells it for sure.
    ::prctl(PR_SET_PDEATHSIG, lifeline >= 0 ? SIGUSR2 : SIGKILL);
    sigset_t waiting;
    sigemptyset(&waiting);
    int status = 0;
    bool ended = false;
    bool orphaned = false;
    while (!ended) {
        int reapedStatus = 0;
        for (pid_t reaped; (reaped = ::waitpid(-1, &reapedStatus, WNOHANG)) > 0;)
            if (reaped == job) {
                status = reapedStatus;
                ended = true;
            }
        if (ended)
            break;
        if (g_endJob || orphaned) {
            ::kill(-job, SIGKILL);
            ::kill(job, SIGKILL);
        } else if (const int signal = g_forward) {
            g_forward = 0;
            ::kill(-job, signal);
        }
        pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
        if (::ppoll(&watch, lifeline >= 0 && !orphaned ? 1 : 0, nullptr, &waiting) > 0)
            orphaned = serviceGone(lifeline);
    }
    endDescendants();
    if (orphaned)
        ::_exit(0);
    endAs(status);
}

// Before main(): an executable started as a job's reaper never reaches it.
// glibc hands constructors the program's arguments and environment.
__attribute__((constructor(101))) void runAsJobReaper(int argc, char **argv, char **envp)
{
    if (argc < 4 || std::strcmp(argv[1], kJobReaperFlag) != 0)
        return;
    reapJob(std::atoi(argv[2]), argv + 3, envp);
}

} // namespace

void startAsJob(QProcess &process, int stdoutFd)
{
    const pid_t parent = ::getpid();
    const int lifeline = serviceLifeline();
    process.setChildProcessModifier([parent, lifeline, stdoutFd] {
        // Async-signal-safe calls only: this runs between fork and exec,
        // after QProcess set up the standard descriptors, perhaps sharing
        // the service's memory until the exec.
        if (stdoutFd >= 0 && ::dup2(stdoutFd, STDOUT_FILENO) < 0)
            ::_exit(127);
        // Its own group in the service's session (see startInOwnGroup).
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The service may have died before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
        // The reaper keeps the lifeline past its exec (this process's own
        // descriptors, not the service's).
        if (lifeline >= 0)
            ::fcntl(lifeline, F_SETFD, 0);
    });
    noteChildren(process);
}

QString jobProgram()
{
    // The file this process runs, even once replaced on disk.
    static const bool available = ::access("/proc/self/exe", X_OK) == 0;
    return available ? QStringLiteral("/proc/self/exe") : QString();
}

QStringList jobArguments(const QString &program, const QStringList &arguments)
{
    return QStringList{QString::fromLatin1(kJobReaperFlag), QString::number(serviceLifeline()), program} + arguments;
}

void signalJob(qint64 reaper, int signal)
{
    if (reaper > 0)
        ::kill(pid_t(reaper), signal == SIGKILL ? kEndJob : signal);
}

} // namespace quillmere::workspace
