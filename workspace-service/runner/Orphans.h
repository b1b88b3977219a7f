#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmere::workspace {

// Processes of this user whose environment carries the run marker of one of
// `runIds`: what a run left behind (a crashed service, a grandchild that
// started a session of its own). Jobs' reapers are left out: each ends what
// is below it itself, once asked (or once the service is gone).
std::vector<pid_t> processesOfRuns(const std::set<std::string> &runIds);

// Sends SIGKILL to each of them; returns how many there were.
std::size_t killProcessesOfRuns(const std::set<std::string> &runIds);

} // namespace quillmere::workspace
