#pragma once

#include "pairwell/Error.h"
#include "service/records/AgentTools.h"
#include "workspace-service/agents/LineFramer.h"
#include "workspace-service/agents/OpenRows.h"
#include "workspace-service/agents/RunSetup.h"
#include "workspace-service/agents/RunSignal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::agents {

// The longest line an agent may write. Tool results ride on single lines, so
// the cap is generous; past it the run fails rather than the service.
inline constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;

// A call the agent's protocol cannot carry out (steering an agent that has no
// steering, answering a request the agent withdrew). Nothing was written.
class AdapterError : public pairwell::Error
{
public:
    explicit AdapterError(std::string message) : m_message(std::move(message)) {}
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

// What one step of an adapter produced: signals for the supervisor and lines
// to write to the agent's stdin (each without its newline), in order.
struct AdapterOutput
{
    std::vector<RunSignal> runSignals;
    std::vector<std::string> writes;
    bool closeInput = false;

    void add(RunSignal signal) { runSignals.push_back(std::move(signal)); }
    void write(const Json &message);
    void append(AdapterOutput other);
};

// A change of a thread's goal: "start" (with its objective and budget),
// "pause" or "resume".
struct GoalChange
{
    std::string action;
    std::string objective;
    std::optional<std::int64_t> tokenBudget;
};

// One run's translator between a command-line agent's protocol and run
// signals. It starts no process and reads no pipe: the supervisor's process
// host feeds it what the agent writes and writes what it returns, so every
// adapter is tested from canned lines. One instance per run.
class AgentAdapter
{
public:
    // `agentName`: the agent's name in sentences about it ("Claude Code",
    // "Codex", "Gemini").
    explicit AgentAdapter(std::string agentName) : m_agentName(std::move(agentName)), m_framer(kMaxLineBytes) {}
    virtual ~AgentAdapter() = default;
    AgentAdapter(const AgentAdapter &) = delete;
    AgentAdapter &operator=(const AgentAdapter &) = delete;

    // The process to start and the first lines to write to it.
    virtual ProcessLaunch start(const RunSetup &setup) = 0;

    // Bytes from the agent's stdout, in any chunks.
    AdapterOutput onBytes(std::string_view bytes);
    // The agent closed its stdout: an unfinished last line is read as it is.
    AdapterOutput onEnd();

    // A user message. Written at once where the protocol takes it during a
    // turn, else held until the turn ends; `DeliverySignal`s follow it.
    virtual AdapterOutput send(const std::string &messageId, const std::string &text) = 0;
    // Adds `text` to the running turn `turnId`; `SteerSignal` tells how it went.
    virtual AdapterOutput steer(const std::string &messageId, const std::string &turnId, const std::string &text);
    // Answers the agent's request `requestId` (an approval or questions).
    virtual AdapterOutput answer(const std::string &requestId, const ApprovalAnswer &answer) = 0;
    // Asks the agent to stop its turn and keep its thread.
    virtual AdapterOutput interrupt() = 0;
    // The process ended: the run's verdict, as an `ExitSignal`.
    AdapterOutput onExit(const ProcessExit &exit);

    // The thread's goal, for an agent that keeps one. Only an agent that said
    // at its handshake that it has goals is asked; answers come later, so
    // `goal()` is the last one read (none before the first).
    virtual bool goalsAdvertised() const { return false; }
    virtual std::optional<std::string> threadId() const { return std::nullopt; }
    virtual std::optional<codex_goal::Goal> goal() const { return std::nullopt; }
    // Asks for the goal again; nothing when the agent has no goals.
    virtual AdapterOutput readGoal() { return {}; }
    virtual AdapterOutput changeGoal(const GoalChange &change);

    const std::string &agentName() const { return m_agentName; }
    // Off, every line is read through a full JSON tree: the tests hold the
    // fast road for frequent lines to that reading.
    void setFastLines(bool on) { m_fastLines = on; }
    // How many lines took the fast road, so the tests know it was taken.
    std::size_t fastLinesRead() const { return m_fastLinesRead; }

protected:
    // An agent that speaks a shared protocol is named once its run says which.
    void setAgentName(std::string name) { m_agentName = std::move(name); }
    // One complete line (no newline, no "\r").
    virtual AdapterOutput onLine(std::string_view line) = 0;
    bool fastLines() const { return m_fastLines; }
    // `read` says whether the fast road took the line.
    bool tookFast(bool read)
    {
        m_fastLinesRead += read;
        return read;
    }
    // True while a turn or the handshake is under way: exiting then fails.
    virtual bool busy() const = 0;
    // The agent's own failure message, kept for the exit's summary.
    void noteFailure(std::string message) { m_failure = std::move(message); }
    const std::string &failure() const { return m_failure; }
    // The run failed in the agent's own words: the message is kept, the run
    // told, and the agent's input closed so that it exits.
    void failRun(std::string message, AdapterOutput &out);
    // Extra meaning of an exit status (Gemini's 42 and 53); empty for none.
    virtual std::string exitMeaning(int code) const;
    // Called once the lines of one read are taken, and before a line that is
    // not a delta of the same row: an adapter that holds back the row a
    // stream of deltas updates reports it here, once per read rather than
    // once per delta.
    virtual void settle(AdapterOutput &out);
    // Before a new request `id` is kept among `pending`: when they are at
    // their bound, the oldest is declined in the agent's own words and the
    // run told it is gone.
    template <class T> void makeRoom(OpenRows<T> &pending, const std::string &id, AdapterOutput &out)
    {
        if (pending.find(id) || pending.size() < kMaxPendingRequests)
            return;
        const std::string oldest = pending.begin()->first;
        out.append(answer(oldest, ApprovalAnswer{}));
        out.add(RequestClearedSignal{.requestId = oldest});
    }
    // Takes the open request `id` out of `pending` to answer it; throws when
    // the agent no longer waits for it (answered, withdrawn or declined).
    template <class T> T takePending(OpenRows<T> &pending, const std::string &id) const
    {
        T *found = pending.find(id);
        if (!found)
            throw AdapterError(agentName() + " is no longer waiting for this answer.");
        T taken = std::move(*found);
        pending.erase(id);
        return taken;
    }

private:
    AdapterOutput readLine(std::string_view line);

    std::string m_agentName;
    LineFramer m_framer;
    std::string m_failure;
    bool m_lineTooLong = false; // or unreadable: the run is over either way
    bool m_fastLines = true;
    std::size_t m_fastLinesRead = 0;
};

std::unique_ptr<AgentAdapter> makeAdapter(Agent agent);

} // namespace quillmere::agents
