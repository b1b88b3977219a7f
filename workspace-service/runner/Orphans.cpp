#include "workspace-service/runner/Orphans.h"

#include "workspace-service/process/JobReaper.h"
#include "workspace-service/runner/AgentProcess.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

std::string markedRun(const std::filesystem::path &environ)
{
    std::ifstream in(environ, std::ios::binary);
    const std::string prefix = std::string(kRunMarker) + "=";
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.starts_with(prefix))
            return entry.substr(prefix.size());
    return {};
}

// A job's reaper carries the run's environment but ends what is below it
// itself: killed first, it would leave that to init.
bool jobReaper(const std::filesystem::path &cmdline)
{
    std::ifstream in(cmdline, std::ios::binary);
    std::string program, flag;
    return std::getline(in, program, '\0') && std::getline(in, flag, '\0') && flag == kJobReaperFlag;
}

} // namespace

std::vector<pid_t> processesOfRuns(const std::set<std::string> &runIds)
{
    std::vector<pid_t> found;
    if (runIds.empty())
        return found;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat st
        {
        };
        // Only our own processes: another user's are not ours to end.
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        if (pid == self)
            continue;
        if (runIds.count(markedRun(entry.path() / "environ")) && !jobReaper(entry.path() / "cmdline"))
            found.push_back(pid);
    }
    return found;
}

std::size_t killProcessesOfRuns(const std::set<std::string> &runIds)
{
    const auto pids = processesOfRuns(runIds);
    for (const pid_t pid : pids)
        ::kill(pid, SIGKILL);
    return pids.size();
}

} // namespace quillmere::workspace
