#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

namespace quillmere::test {

// Whether a process has ended: gone, or a zombie that whoever inherited it
// has not reaped yet. `kill(pid, 0)` still finds a zombie, and an orphan's
// reaper on a loaded machine can take its time.
inline bool processEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state follows the name, which is in parentheses and may hold any
    // character, a parenthesis too.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace quillmere::test
