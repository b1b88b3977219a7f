#pragma once

#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/agents/OpenRows.h"
#include "workspace-service/runner/AgentProcess.h"
#include "workspace-service/runner/RunContext.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere::workspace {

// One live run: the agent's process, its adapter, and everything the
// adapter reports turned into the run's record, its conversation, its
// approvals and the delivery state of the messages it was given.
class RunSession : public QObject
{
public:
    using Notify = std::function<void(const std::string &runId)>;

    // `ready` runs (later, from the event loop) once the agent took its first
    // prompt; `ended` once the run is concluded and the process gone.
    RunSession(RunContext &context, StoredRun run, std::unique_ptr<agents::AgentAdapter> adapter, Notify ready,
               Notify ended, QObject *parent = nullptr);
    ~RunSession() override;

    // Starts the process; false (and the run "failed") when it cannot run.
    bool start(const agents::RunSetup &setup);

    const std::string &runId() const { return m_runId; }
    const std::string &taskId() const { return m_taskId; }
    Agent agent() const { return m_agent; }
    // The agent took its first prompt: messages can go to it now.
    bool ready() const { return m_ready; }
    bool ending() const { return m_ending; }
    bool stopping() const { return m_stopping; }

    void send(const std::string &commentId, const std::string &text);
    void steer(const std::string &commentId, const std::string &turnId, const std::string &text);
    void answer(const std::string &requestId, const agents::ApprovalAnswer &answer);
    // Interrupts the turn, then ends the process, escalating to SIGTERM and
    // SIGKILL of its group. `closedState` is the run's state afterwards
    // (canceled for a stop, done when the task was closed).
    void stop(RunState closedState = RunState::canceled);
    // Ends the process at once without touching the store: the run is gone.
    void abandon();
    // From now on nothing of this run is stored, and its process group is
    // asked to end (SIGTERM): the service is quitting.
    void letGo();
    // Waits up to `ms` for the process to end; true when it has.
    bool waitForExit(int ms);
    // The thread's goal, as the agent last told it (see AgentAdapter).
    bool goalsAdvertised() const { return m_adapter->goalsAdvertised(); }
    std::optional<std::string> threadId() const { return m_adapter->threadId(); }
    std::optional<codex_goal::Goal> goal() const { return m_adapter->goal(); }
    void readGoal();
    // Throws AdapterError when the agent cannot take the change.
    void changeGoal(const agents::GoalChange &change);
    // Ends the run "failed" with `message` as its summary.
    void fail(const std::string &message);
    // The run cannot start: it ends "failed" with `message` at once.
    void refuse(const std::string &message);

private:
    void onOutput(const QByteArray &bytes);
    void onOutputEnded();
    // Feeds the adapter one slice of what the agent wrote, waiting while the
    // writer's backlog is long.
    void drain();
    void drainSoon();
    // Everything the agent wrote is read: its last line, unfinished, too.
    void readToTheEnd();
    void apply(agents::AdapterOutput out);
    void handle(const agents::RunSignal &signal);
    void handleState(const agents::StateSignal &state);
    void handleApproval(std::string requestId, AgentRun::Approval approval);
    void handleRequestCleared(const std::string &requestId);
    void handleDelivery(const agents::DeliverySignal &delivery);
    void handleSteer(const agents::SteerSignal &steer);
    void handleChild(const agents::ChildSignal &child);
    void notePreviewUrl(const std::string &output);
    void noteUsage(const AgentRun::Usage &usage);
    void writeUsage();
    void markWorking();
    void turnEnded();
    void endProcess();
    void onExited(int code, bool crashed);
    void settleExit();
    void finish(const agents::ExitSignal &verdict);
    void closeRun(RunState state, const std::string &summary);
    void putEvent(std::string idPart, std::string kind, std::string title, std::string text);
    enum class CommentField { delivery, pickedUpAt, steering, steerTurnId };
    void setComment(const std::string &commentId, CommentField field, const std::string &value);

    RunContext &m_context;
    std::string m_runId;
    std::string m_taskId;
    Agent m_agent;
    std::string m_agentName;
    std::unique_ptr<agents::AgentAdapter> m_adapter;
    Notify m_onReady;
    Notify m_onEnded;
    AgentProcess m_process;
    // What the agent wrote and the adapter has not read yet: the chunks as
    // they came, the first from m_read on. Chunks, so that a flood held here
    // is never copied into a larger buffer or moved down on the event loop.
    std::deque<QByteArray> m_pending;
    std::size_t m_read = 0;
    std::size_t m_unread = 0;
    std::size_t unread() const { return m_unread; }
    bool m_draining = false;
    bool m_outputEnded = false; // the agent closed its stdout
    bool m_endRead = false;     // and the adapter has read to its end
    bool m_ready = false;
    bool m_ending = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_abandoned = false;
    struct ExitStatus
    {
        int code;
        bool crashed;
    };
    // Set once the agent is gone while some of what it wrote is still unread.
    std::optional<ExitStatus> m_exit;
    bool m_turnEndedInOutput = false;
    RunState m_closedState = RunState::canceled;
    std::optional<RunState> m_outcome; // review or failed, once known
    std::string m_summary;
    std::string m_lastMessage;
    // The last address found in a command's output.
    std::optional<std::string> m_scannedPreviewUrl;
    std::optional<AgentRun::Usage> m_usage; // reported, not yet written
    std::set<std::string> m_steering;
    // The sub-agents, marked last known when the run ends: the newest ones,
    // so an agent that starts them without end costs a bounded amount.
    agents::OpenRows<TaskChildAgent> m_children{256};
};

} // namespace quillmere::workspace
