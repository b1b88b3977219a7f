#include "workspace-service/process/Adoptions.h"

#include <QDir>
#include <QTimer>

#include <atomic>

#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

std::mutex g_mutex;
std::set<pid_t> g_started; // jobs' reapers: Qt's to wait for
std::set<pid_t> g_kept;    // detached programs: ours to reap, not to end

bool numeric(const QString &name)
{
    bool ok = false;
    return name.toInt(&ok) > 0 && ok;
}

// The children of this process, as /proc tells it.
std::set<pid_t> children()
{
    std::set<pid_t> found;
    const pid_t self = ::getpid();
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!numeric(name))
            continue;
        std::ifstream stat("/proc/" + name.toStdString() + "/stat");
        std::string text;
        std::getline(stat, text);
        // "pid (name) S ppid …": the name may hold blanks and parentheses.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size())
            continue;
        if (std::atol(text.c_str() + close + 4) == self)
            found.insert(pid_t(name.toInt()));
    }
    return found;
}

// The processes this one holds a pidfd for: Qt's way of waiting for its
// children, so none of them is taken for adopted even before it is noted.
std::set<pid_t> watchedByPidfd()
{
    std::set<pid_t> watched;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString &fd : fds.entryList(QDir::Files)) {
        std::ifstream info(fds.filePath(fd).toStdString());
        std::string line;
        while (std::getline(info, line))
            if (line.rfind("Pid:", 0) == 0)
                watched.insert(pid_t(std::atol(line.c_str() + 4)));
    }
    return watched;
}

} // namespace

void sweepAdoptedSoon()
{
    static std::atomic<bool> due = false;
    if (!isSubreaper() || due.exchange(true))
        return;
    QTimer::singleShot(250, [] {
        due = false;
        endAdopted();
    });
}

bool becomeSubreaper()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

bool isSubreaper()
{
    int on = 0;
    return ::prctl(PR_GET_CHILD_SUBREAPER, &on) == 0 && on != 0;
}

void noteStartedChild(pid_t pid)
{
    const std::lock_guard lock(g_mutex);
    g_started.insert(pid);
}

void noteEndedChild(pid_t pid)
{
    const std::lock_guard lock(g_mutex);
    g_started.erase(pid);
}

void keepAdopted(pid_t pid)
{
    const std::lock_guard lock(g_mutex);
    g_kept.insert(pid);
}

std::size_t endAdopted()
{
    if (!isSubreaper())
        return 0;
    const std::set<pid_t> watched = watchedByPidfd();
    std::set<pid_t> ending;
    const std::lock_guard lock(g_mutex);
    for (const pid_t pid : children()) {
        if (g_started.count(pid) || watched.count(pid))
            continue;
        // A child stays ours until we reap it, so its pid cannot have gone
        // to another process meanwhile.
        if (!g_kept.count(pid)) {
            ::kill(pid, SIGKILL);
            ending.insert(pid);
        } else if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            g_kept.erase(pid);
        }
    }
    const std::size_t killed = ending.size();
    // Killed, they end at once; one the kernel holds in an uninterruptible
    // wait is reaped by a later call rather than holding the service up.
    for (int tries = 0; !ending.empty() && tries < 100; ++tries) {
        std::erase_if(ending, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
        if (!ending.empty())
            ::usleep(1000);
    }
    return killed;
}

} // namespace quillmere::workspace
