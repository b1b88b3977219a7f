#pragma once

// "agent_runtime_status": whether an agent's command runs, and its version,
// from `<command> --version`.

#include "workspace-service/process/CommandRunner.h"

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::agents {

struct RuntimeInfo
{
    bool installed = false;
    std::optional<std::string> version;

    friend bool operator==(const RuntimeInfo &, const RuntimeInfo &) = default;
};

// The first version number in a `--version` answer: "2.1.328 (Claude Code)",
// "codex-cli 0.169.0" and "0.61.0" give 2.1.328, 0.169.0 and 0.61.0.
std::optional<std::string> parseVersion(std::string_view output);

// Runs the probes and keeps each answer for 30 seconds, so the settings
// screen can ask as often as it likes without starting three Node programs
// every time. A probe runs as an agent does: in a process group of its own,
// killed whole when it answers or its time is up, so nothing a tool starts
// outlives it.
class RuntimeProbe
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RuntimeProbe(Clock clock = std::chrono::steady_clock::now,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5),
                          std::chrono::milliseconds lifetime = std::chrono::seconds(30));

    // `executable` is found on the PATH of `environment` unless it is a path;
    // the tool runs with `environment` alone.
    // A command that does not start is not installed; one that starts but
    // does not answer in time is installed with no version.
    QCoro::Task<RuntimeInfo> status(std::string executable, QProcessEnvironment environment);
    std::optional<RuntimeInfo> cached(const std::string &executable) const;

private:
    struct Entry
    {
        RuntimeInfo info;
        std::chrono::steady_clock::time_point at;
    };

    Clock m_clock;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_lifetime;
    std::map<std::string, Entry> m_cache;
    workspace::CommandRunner m_runner;
};

} // namespace quillmere::agents
