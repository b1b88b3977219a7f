#pragma once

#include "workspace-service/GrantStore.h"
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
// grants. Used from the service's request thread only; the server thread sees
// the grants through the store's own lock.
class AgentConnection
{
public:
    struct Options
    {
        std::filesystem::path profile;
        std::string appVersion;
        std::vector<std::filesystem::path> toolFolders;
        Announce announce;
        // The shipped skills its tools read.
        std::filesystem::path resourceFolder = {};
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
    // A new key; the old one, and every task grant, is refused from the next
    // request on. Run grants stay.
    void resetKey();

    bool running() const { return m_port.has_value(); }
    std::optional<std::uint16_t> port() const { return m_port; }
    // One plain sentence about the last failure, empty when there is none.
    const std::string &error() const { return m_error; }
    std::filesystem::path configFile() const;
    // The current key; made (and saved) on first use.
    std::string key();
    // The endpoint agents post to, while the server listens.
    std::optional<std::string> endpoint() const;
    GrantStore &grants() { return *m_grants; }

private:
    class ServerThread;

    void saveFile();

    Options m_options;
    std::shared_ptr<GrantStore> m_grants;
    std::unique_ptr<ServerThread> m_thread;
    std::optional<std::uint16_t> m_port;
    std::string m_error;
};

} // namespace quillmere::workspace
