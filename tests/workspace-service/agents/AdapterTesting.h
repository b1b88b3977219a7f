#pragma once

#include "workspace-service/agents/AgentAdapter.h"

#include <string>
#include <vector>

namespace quillmere::agents::test {

inline RunSetup runSetup(Agent agent)
{
    return RunSetup{.agent = agent, .executable = {}, .arguments = std::nullopt, .cwd = "/work/project",
                   .prompt = "Fix the failing test", .model = std::nullopt, .effort = std::nullopt,
                   .permission = AgentPermission::manual, .mcp = std::nullopt, .resumeThreadId = std::nullopt,
                   .runFolder = "/profile/runs/r1",
                   .asRoot = false};
}

// Feeds whole lines, as the agent would write them.
inline AdapterOutput feed(AgentAdapter &adapter, const std::vector<Json> &lines)
{
    std::string bytes;
    for (const auto &line : lines)
        bytes += line.dump() + "\n";
    return adapter.onBytes(bytes);
}

template <class T> std::vector<T> signalsOf(const AdapterOutput &out)
{
    std::vector<T> got;
    for (const auto &s : out.runSignals)
        if (const T *v = std::get_if<T>(&s))
            got.push_back(*v);
    return got;
}

inline Json written(const AdapterOutput &out, std::size_t index = 0)
{
    return Json::parse(out.writes.at(index));
}

inline bool contains(const std::vector<std::string> &args, const std::string &arg)
{
    return std::find(args.begin(), args.end(), arg) != args.end();
}

} // namespace quillmere::agents::test
