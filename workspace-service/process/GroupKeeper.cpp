#include "workspace-service/process/GroupKeeper.h"

#include <algorithm>
#include <cerrno>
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

// Waits for the service to be gone, whatever signal comes meanwhile (a
// parent that adopted the keeper may end in that time too).
void waitForServiceGone(int lifeline)
{
    for (;;) {
        pollfd watch{.fd = lifeline, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&watch, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        char byte;
        if (ready < 0 || ::read(lifeline, &byte, 1) == 0)
            return;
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
    // memory, which for a large service on a busy machine can take longer
    // than any wait chosen here. So the keeper waits for that end however
    // long it takes: a living service ends the keeper it adopts within a
    // quarter of a second, so the wait costs nothing when the leader ended
    // on its own.
    if (::getppid() != leader)
        waitForServiceGone(lifeline);
    ::kill(0, SIGKILL);
    ::_exit(0);
}

} // namespace quillmere::workspace
