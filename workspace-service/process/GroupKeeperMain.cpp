// quillmere-group-keeper LIFELINE LEADER: started by the service for each
// command it runs in a group of its own (see GroupKeeper.h).
#include "workspace-service/process/GroupKeeper.h"

#include <charconv>
#include <cstring>
#include <unistd.h>

namespace {

template <typename Number> bool readNumber(const char *text, Number &out)
{
    const char *end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, out);
    return error == std::errc() && at == end && at != text && out > 0;
}

} // namespace

int main(int argc, char **argv)
{
    int lifeline = 0;
    pid_t leader = 0;
    if (argc != 3 || !readNumber(argv[1], lifeline) || !readNumber(argv[2], leader))
        return 2;
    quillmere::workspace::keepGroup(lifeline, leader);
}
