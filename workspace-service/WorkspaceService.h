#pragma once

#include "workspace-service/Context.h"
#include "workspace-service/McpTools.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The workspace service without its process: opens the store of one profile
// folder and answers named operations. Each mutating operation is one
// transaction that also records its request key.
class WorkspaceService
{
public:
    struct Options
    {
        std::filesystem::path profile;
        std::string appVersion;
        std::vector<std::filesystem::path> toolFolders;
        // Serves the local agent connection (MCP) while it is switched on;
        // false for the connection's own worker.
        bool servesAgents = true;
        // Takes the events that arise between requests (changes made by
        // agents); called from the connection's thread.
        Announce announce = {};
        // The executable agent clients start; empty: this process's own.
        std::filesystem::path executable = {};
    };

    struct Outcome
    {
        // The reply's "data" on success, else the error object.
        std::optional<Value> data;
        std::optional<Value> error;
        Events events;
        // The store can no longer be trusted; the process must end.
        bool fatal = false;
    };

    explicit WorkspaceService(Options options);
    ~WorkspaceService();

    Outcome handle(std::string_view name, const Value &input);

    static std::filesystem::path databasePath(const std::filesystem::path &profile);

private:
    Value run(struct OperationRoute const &route, const Value &input, Events &events);

    ServiceState m_state;
    std::unique_ptr<Database> m_db;
    // Last, so that its server stops before anything else goes.
    std::unique_ptr<AgentConnection> m_connection;
};

} // namespace quillmere::workspace
