#pragma once

#include "workspace-service/McpTools.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

class Database;

// The local agent connection: owns the MCP server's thread, its port and its
// key. Used from the service's request thread only; the server thread sees
// the key through a lock of its own.
class AgentConnection
{
public:
    struct Options
    {
        std::filesystem::path profile;
        std::string appVersion;
        std::vector<std::filesystem::path> toolFolders;
        Announce announce;
    };

    explicit AgentConnection(Options options);
    ~AgentConnection();
    AgentConnection(const AgentConnection &) = delete;
    AgentConnection &operator=(const AgentConnection &) = delete;

    // Starts the server unless it runs: on the port stored in the settings
    // when it is free, else on a free one, which is then stored. A failure is
    // kept in error().
    void start(Database &db);
    void stop();
    // A new key; the old one is refused from the next request on.
    void resetKey();

    bool running() const { return m_port.has_value(); }
    std::optional<std::uint16_t> port() const { return m_port; }
    // One plain sentence about the last failure, empty when there is none.
    const std::string &error() const { return m_error; }
    std::filesystem::path configFile() const;
    // The current key; made (and saved) on first use.
    std::string key();

private:
    struct KeyBox;
    class ServerThread;

    void saveFile();

    Options m_options;
    std::shared_ptr<KeyBox> m_key;
    std::unique_ptr<ServerThread> m_thread;
    std::optional<std::uint16_t> m_port;
    std::string m_error;
};

} // namespace quillmere::workspace
