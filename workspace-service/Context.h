#pragma once

#include "pairwell/json/Json.h"
#include "service/records/Workspace.h"
#include "workspace-service/Input.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/agents/AgentCatalog.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmere::workspace {

using pairwell::json::Value;

struct Events
{
    bool changed = false;
    bool backupChanged = false;
    bool conversationReset = false;
    // Tasks whose run or conversation changed ("task-run").
    std::set<std::string> taskRuns;
};

// A destructive action shown to the user and waiting for confirmation. It
// holds exactly what the preview described, so the confirmation can never
// remove or restore more than the user saw.
struct PendingPreview
{
    std::string action;
    std::vector<std::string> taskIds;
    std::shared_ptr<const Value> backup;
    std::string path;
    std::chrono::steady_clock::time_point madeAt;
};

class AgentConnection;
class CodexGoals;
class CouncilRuns;
class Git;
class RunSupervisor;
class TaskTexts;

// A task's own checkout, made off the event loop for the request that is
// being answered again with it.
struct PreparedCheckout
{
    std::string projectFolder;
    std::string taskId;
    std::string worktree;
    std::string startCommit;
};

// A project connection file prepared in a folder, waiting to be written.
struct PendingProjectSetup
{
    std::filesystem::path file;
    // The file as it was when prepared (none: absent), so that writing never
    // replaces edits made in between.
    std::optional<std::string> original;
    std::string content;
    std::chrono::steady_clock::time_point preparedAt;
};

// What lives for the life of the process beside the database.
// The last snapshot's text and what it was built from: the stored data (this
// connection's count of changed rows and SQLite's data version, which moves
// when another connection commits) and whether agents can connect. Nothing
// else goes into a snapshot, so one asked for with the same key is the same
// text and is not built again.
struct SnapshotTextCache
{
    struct Key
    {
        std::int64_t changes = -1;
        std::int64_t dataVersion = -1;
        bool agentConnectionReady = false;

        friend bool operator==(const Key &, const Key &) = default;
    };
    // A task's place in `text` and the change mark of the row it was written
    // from (kept by the store's triggers): a row whose mark has not moved is
    // copied from there, not read, decoded and written again, so a change
    // costs the rows it touched.
    struct TaskPiece
    {
        std::int64_t mark = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::uint64_t seen = 0;
    };
    struct IdHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
    };
    Key key;
    // Shared with the replies that carry it: a snapshot asked again, or read
    // ahead of its request, is not copied (6.8 MB at 10,000 tasks, and the
    // pages of each copy faulted in afresh).
    std::shared_ptr<const std::string> text;
    std::unordered_map<std::string, TaskPiece, IdHash, std::equal_to<>> tasks;
    // The writing the pieces were last seen in, to drop those of rows gone.
    std::uint64_t writing = 0;
};

struct ServiceState
{
    std::filesystem::path profile;
    std::string appVersion;
    // Folders searched for the agents' command-line tools (the PATH).
    std::vector<std::filesystem::path> toolFolders;
    std::map<std::string, PendingPreview> previews;
    bool windowVisible = true;
    // This executable, which agent clients start with --mcp-stdio.
    std::filesystem::path executable;
    // The shipped skills and the community skills catalog.
    std::filesystem::path resources;
    // None in the connection's own worker, which serves no connection itself.
    AgentConnection *connection = nullptr;
    // The agent runner; none where runs are only read (the connection's worker).
    RunSupervisor *runs = nullptr;
    // Texts agents are drafting; none where no agent runs.
    TaskTexts *texts = nullptr;
    // The Agent Council's jobs; none where no agent runs.
    CouncilRuns *council = nullptr;
    // Reads and sets the goal of a Codex thread; none where the installed
    // Codex cannot.
    CodexGoals *codexGoals = nullptr;
    // Agent chat requests; none where no agent runs.
    TaskTexts *chats = nullptr;
    // Every git the service runs; none in the connection's worker.
    Git *git = nullptr;
    std::optional<PreparedCheckout> preparedCheckout;
    // The models and efforts each agent offers: built-in, refreshed by runs.
    agents::AgentCatalog catalog;
    std::map<std::string, PendingProjectSetup> projectSetups;
    SnapshotTextCache snapshotText;
    // Where GitHub's REST API answers: "https://api.github.com", or a
    // loopback address for tests (read once at start).
    std::string gitHubApi = "https://api.github.com";
    // The service, and so every agent it starts, runs as root.
    bool runsAsRoot = false;
    // Tasks whose workspace a confirmed action (git, recovery) is changing:
    // one at a time per task.
    std::set<std::string> heldWorkspaces;
    // Recoveries confirmed and not finished, by task: the request ID of each.
    std::map<std::string, std::string> pendingRecoveries;
};

// One request being answered: its clock reading, origin and effects.
struct Ctx
{
    Database &db;
    ServiceState &state;
    std::string now;
    std::string operation;
    std::string origin;
    Events events;
    // Runs only once the transaction has committed (in-memory effects).
    std::vector<std::function<void()>> afterCommit;
    // False for a reply that only says the work has not happened yet, so
    // that a retry under the same key does it then.
    bool recordsKey = true;
};

using Handler = Value (*)(Ctx &, const Input &);

// Workspace-wide settings kept in the settings table.
std::optional<std::string> setting(Database &db, const char *key);
std::string setting(Database &db, const char *key, std::string_view fallback);
std::int64_t settingInteger(Database &db, const char *key, std::int64_t fallback);
void setSetting(Database &db, const char *key, std::string_view value);
void setSettingInteger(Database &db, const char *key, std::int64_t value);
// Bumps the workspace revision: orders, trash and archive states.
void bumpWorkspaceRevision(Ctx &ctx);
std::int64_t workspaceRevision(Database &db);

// The workspace snapshot (reply of "snapshot"), as values and as its text,
// written straight from the records without building values.
Value buildSnapshot(Ctx &ctx);
std::shared_ptr<const std::string> snapshotText(Ctx &ctx);
// Forgets the change log's removals and fields far behind its count, so the
// log stays small; a reader behind them reads a snapshot.
void forgetOldChanges(Database &db);
// The local agent connection is switched on and its server listens.
bool agentConnectionReady(Database &db, const ServiceState &state);
bool agentConnectionReady(Ctx &ctx);
// What starting an agent is refused with while the connection is not ready.
inline constexpr std::string_view kAgentConnectionOff = "Connect MCP in Settings on your computer to use agents.";
// The dashboard's pins and snoozes, by task id.
std::map<std::string, AgentAttentionPreference> agentAttention(Database &db);
// Archives tasks completed more than seven days ago; true when any moved.
bool archiveCompletedTasks(Ctx &ctx);
// Whether archiveCompletedTasks would move any: a read, which never waits on
// another connection's write.
bool completedTasksDue(Database &db);

} // namespace quillmere::workspace
