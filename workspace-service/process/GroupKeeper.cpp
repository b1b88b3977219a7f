#include "workspace-service/process/GroupKeeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <limits>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

constexpr int kServiceExitWaitMs = 5000;

void wake(int) {}

bool serviceGone(int lifeline, int waitMs)
{
    pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
    char byte;
    return ::poll(&watch, 1, waitMs) > 0 && ::read(lifeline, &byte, 1) == 0;
}

// The same for up to `waitMs`, whatever signal comes meanwhile (a parent
// that adopted the keeper may end in that time too).
bool serviceGoneWithin(int lifeline, int waitMs)
{
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
        if (spent >= waitMs)
            return false;
        pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&watch, 1, int(waitMs - spent));
        if (ready < 0 && errno == EINTR)
            continue;
        char byte;
        return ready > 0 && ::read(lifeline, &byte, 1) == 0;
    }
}

void closeRange(int from, int to)
{
    if (from > to)
        return;
    if (::close_range(unsigned(from), unsigned(to), 0) != 0)
        for (int fd = from; fd <= std::min(to, 4095); ++fd)
            ::close(fd);
}

} // namespace

void keepGroup(int lifeline, pid_t leader)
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
    // The leader is gone. It may have gone with the service (killed as its
    // parent died) before the service's end of the lifeline closed: the
    // kernel closes a process's descriptors only after tearing down its
    // memory, which for a large service on a busy machine takes a good part
    // of a second. A living service ends the keeper it adopts within a
    // quarter of a second, so a long wait here costs nothing.
    if (::getppid() != leader && !serviceGoneWithin(lifeline, kServiceExitWaitMs))
        ::_exit(0);
    ::kill(0, SIGKILL);
    ::_exit(0);
}

} // namespace quillmere::workspace
