#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillmere::workspace {

struct RelayOptions
{
    std::filesystem::path profile;
    // Started with "--background" (the profile in QUILLMERE_PROFILE) when a
    // request finds nothing listening and no service holds the profile;
    // empty: never started.
    std::filesystem::path application;
    // How long a request waits for the started application's connection.
    std::chrono::milliseconds launchWait{15'000};
};

// `quillmere-service --mcp-stdio <profile>`: what agent clients configured
// with a command start. Relays newline-delimited JSON-RPC between stdin and
// stdout and the running service's local MCP server, found through the
// profile's connection file (read again for every message, so a restarted
// service or a new key is picked up).
class McpRelay
{
public:
    explicit McpRelay(RelayOptions options);
    ~McpRelay();
    McpRelay(const McpRelay &) = delete;
    McpRelay &operator=(const McpRelay &) = delete;

    // The line owed for one message (without its newline), none for a
    // notification or a client's reply.
    std::optional<std::string> answer(std::string_view line);

private:
    // The error text of a failed start, none once the connection listens.
    std::optional<std::string> startApplication();
    void reapLaunchers();

    RelayOptions m_options;
    std::vector<pid_t> m_launchers;
};

// Reads stdin to its end; returns the exit status.
int runMcpRelay(const RelayOptions &options);

// Whether a /proc/locks table lists a lock on the file with this device
// (major, minor) and inode.
bool locksListFile(std::string_view procLocks, unsigned major, unsigned minor, std::uint64_t inode);

// Whether a running workspace service holds the profile's lock. Read from
// /proc/locks, never by trying the lock, which a service starting that very
// moment would then fail to take.
bool serviceHoldsProfile(const std::filesystem::path &profile);

} // namespace quillmere::workspace
