#include "workspace-service/process/GroupKeeper.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <poll.h>
#include <sys/prctl.h>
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
    // The leader is gone. When the service went first the kernel has closed
    // its end already; a moment's wait covers the rest of its exit.
    if (::getppid() != leader && !serviceGone(lifeline, 100))
        ::_exit(0);
    ::kill(0, SIGKILL);
    ::_exit(0);
}

} // namespace quillmere::workspace
