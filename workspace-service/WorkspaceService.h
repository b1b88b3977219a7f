#pragma once

#include "workspace-service/Context.h"
#include "workspace-service/McpTools.h"
#include "workspace-service/WalCheckpointer.h"
#include "workspace-service/agents/RuntimeProbe.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

class CodexGoals;
class CouncilRuns;
class Git;
class TaskCheckouts;
template <class Result> class SharedComputations;
class WorkerThread;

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
        // Makes the adapters of agent runs; none: runs are stored but never
        // started (a store that only reads them).
        RunSupervisor::AdapterFactory adapters = {};
        // What the runner tells the app between requests.
        RunEvents runEvents = {};
        RunTimings runTimings = {};
        RunClock *runClock = nullptr;
        // The built-in model catalogue; empty: the one installed beside this
        // executable (share/quillmere/service/agent-catalog.json).
        std::filesystem::path catalogFile = {};
        // The shipped skills (skills/<id>/SKILL.md) and the community
        // skills catalog; empty: share/quillmere/service beside this
        // executable.
        std::filesystem::path resourceFolder = {};
        // The runner's goals of Codex threads; none: the installed Codex
        // has no goals ("native_codex_goal" is NOT_SUPPORTED).
        std::shared_ptr<CodexGoals> codexGoals = {};
        // Called on the thread that reads a task's untracked files, as each
        // read begins; tests hold a read there.
        std::function<void()> scanStarts = {};
        // Whether agents run as root; none: whether this process does.
        std::optional<bool> runsAsRoot = {};
    };

    struct Outcome
    {
        // The reply's "data" on success, else the error object.
        std::optional<Value> data;
        std::optional<Value> error;
        // Instead of `data`, its text, for a reply asked for as text.
        std::shared_ptr<const std::string> dataText;
        Events events;
        // The store can no longer be trusted; the process must end.
        bool fatal = false;
        // Set for an operation that answers later (it waits on a process):
        // call it with what delivers the answer, on this thread, once.
        std::function<void(std::function<void(Outcome)>)> later = {};
    };

    explicit WorkspaceService(Options options);
    ~WorkspaceService();

    // How a successful reply is given: as values, or, where an operation can
    // write its reply straight to text (the snapshot), as text.
    enum class ReplyForm { value, text };

    Outcome handle(std::string_view name, const Value &input, ReplyForm form = ReplyForm::value);
    // Reads the workspace into the snapshot's text before anyone asks: the
    // app asks for a snapshot as soon as it hears the service is ready, and
    // builds its window meanwhile.
    void prepareSnapshot();
    // Where the shipped skills and catalogs are.
    const std::filesystem::path &resourceFolder() const { return m_state.resources; }
    // The day's backup, when daily backups are on and none exists today.
    // The service runs it at start and hourly; its status comes back as the
    // data of the outcome, with "backup-changed" when it ran.
    Outcome runDueDailyBackup();

    // Hands the revision requests that wait for an assigned agent to it
    // ("check_task_comments"); the service runs it every five minutes while
    // it starts runs, and tells the app what changed through its run events.
    Outcome checkRevisionRequests();
    // Moves Done tasks completed more than seven days ago to the archive; at
    // start and with every revision request check. True when any moved.
    bool archiveDueTasks();
    static constexpr std::chrono::minutes kRequestCheckInterval{5};
    void setRequestCheckInterval(std::chrono::milliseconds interval);

    static std::filesystem::path databasePath(const std::filesystem::path &profile);

    // The address a run's agent reports for the task's preview; refused
    // unless it is http or https on the loopback. Sends "task-run" when it
    // changes.
    Outcome setRunPreviewUrl(const std::string &runId, const std::string &url);

    // The agent runner, when this service starts runs.
    RunSupervisor *runs() { return m_runs.get(); }
    // The local agent connection, when this service serves agents.
    AgentConnection *connection() { return m_connection.get(); }
    // Ends every agent (the service is quitting); their runs read
    // "interrupted", so they can be resumed at the next launch.
    void shutdown();

private:
    void run(struct OperationRoute const &route, const Value &input, ReplyForm form, Outcome &out);
    Ctx context(std::string_view operation, const std::optional<std::string> &requestKey);
    // Answers the request now; a run that needs its task's own checkout
    // comes back in `needed` instead, with nothing written.
    Outcome runNow(const OperationRoute &route, const Value &input, ReplyForm form,
                   std::optional<struct CheckoutNeeded> &needed);
    // Makes the checkout off the event loop, then answers the request again.
    Outcome withCheckout(const OperationRoute &route, const Value &input, ReplyForm form, CheckoutNeeded needed);
    QCoro::Task<PreparedCheckout> prepareCheckout(CheckoutNeeded needed);
    // An operation that waits on git.
    Outcome answerLater(struct LaterRoute const &route, const Value &input);
    // "agent_runtime_status": asks each installed agent for its version.
    Outcome runtimeStatus();
    // "native_task_text": answers once the agent has drafted the text.
    Outcome taskText(const Value &input);
    // "native_draft_task": null at once while no agent can run; otherwise
    // answers once the default agent has drafted the task, null when its
    // answer is unusable, it failed or it took too long.
    Outcome draftTask(const Value &input);
    // "native_agent_chat": answers once the agent has replied.
    Outcome agentChat(const Value &input);
    // "native_task_changes": git's view of the task's folder, one
    // computation per task at a time.
    Outcome taskChanges(const Value &input);
    void computeChanges(const std::string &taskId, std::function<void(Outcome)> done);

    ServiceState m_state;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    std::unique_ptr<RunSupervisor> m_runs;
    RunEvents m_runEvents;
    std::unique_ptr<QTimer> m_requestCheck;
    std::unique_ptr<agents::RuntimeProbe> m_probe;
    std::unique_ptr<TaskTexts> m_texts;
    std::unique_ptr<TaskTexts> m_drafts;
    std::unique_ptr<CouncilRuns> m_council;
    std::shared_ptr<CodexGoals> m_codexGoals;
    std::unique_ptr<TaskTexts> m_chats;
    std::unique_ptr<Git> m_git;
    std::unique_ptr<TaskCheckouts> m_checkouts;
    std::unique_ptr<SharedComputations<Outcome>> m_changes;
    // Reads the untracked files of a task's changes off the event loop.
    std::unique_ptr<WorkerThread> m_scans;
    // What answers later stay tied to: nothing arrives after the service went.
    std::unique_ptr<QObject> m_async;
    // Last, so that its server stops before anything else goes.
    std::unique_ptr<AgentConnection> m_connection;
};

} // namespace quillmere::workspace
