#pragma once

#include "workspace-service/agents/CodexAdapter.h"
#include "workspace-service/runner/AgentProcess.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::workspace {

// Codex's app server, opened by the service itself for a thread that no run
// holds now, to read or change the thread's goal: the handshake, the
// thread's resume, and never a turn. Its owner keeps it while the goal is
// being looked at and closes it when that stops, or before a run of the
// task starts, so that one Codex at a time works on a thread.
//
// It answers at once rather than later: its calls wait for Codex (at most
// `wait` each) without the event loop, so that a read returns the goal
// itself rather than what an earlier read left behind.
class CodexGoalSession : public QObject
{
public:
    CodexGoalSession(std::string runId, std::string taskId, std::chrono::milliseconds wait, QObject *parent = nullptr);
    ~CodexGoalSession() override;

    // Starts Codex with the run's setup and waits for the thread to be
    // resumed and its goal read. Throws AdapterError with a sentence.
    void open(const agents::RunSetup &setup, const std::filesystem::path &logPath);
    // Codex said at its handshake that it keeps thread goals.
    bool goalsAdvertised() const { return m_adapter.goalsAdvertised(); }
    // The process runs and its protocol holds.
    bool alive() const;
    // The goal as Codex tells it now. Throws AdapterError.
    std::optional<codex_goal::Goal> read();
    // Sends the change; Codex confirms it in a later read. Throws AdapterError.
    void change(const agents::GoalChange &change);
    // Ends Codex: its input closes, then its group is signalled if it lingers.
    void close();

    const std::string &runId() const { return m_runId; }
    const std::string &taskId() const { return m_taskId; }
    std::chrono::system_clock::time_point lastUse() const { return m_lastUse; }
    void touch(std::chrono::system_clock::time_point now) { m_lastUse = now; }

    // One Codex's word on goals, from its answer to `initialize`: it is
    // started, asked, and ended. None when it gave no answer in `wait`.
    static std::optional<bool> probe(const agents::RunSetup &setup, const std::filesystem::path &logPath,
                                     std::chrono::milliseconds wait);

private:
    void start(const agents::RunSetup &setup, const std::filesystem::path &logPath);
    void apply(agents::AdapterOutput out);
    // Reads what Codex writes until `done` holds; false when it ended, broke
    // its protocol or took longer than the wait.
    bool waitFor(const std::function<bool()> &done);

    std::string m_runId;
    std::string m_taskId;
    std::chrono::milliseconds m_wait;
    agents::CodexAdapter m_adapter;
    AgentProcess m_process;
    bool m_outputEnded = false;
    // A probe writes nothing after `initialize`: it asks for no thread.
    bool m_writes = true;
    std::chrono::system_clock::time_point m_lastUse;
};

} // namespace quillmere::workspace
