#pragma once

#include "pairwell/json/Json.h"
#include "workspace-service/agents/LimitsBook.h"
#include "workspace-service/agents/RunSetup.h"
#include "workspace-service/runner/RunContext.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmere::agents {
class AgentAdapter;
}

namespace quillmere::workspace {

class CodexGoalSession;
class RunSession;

// The one owner of agent runs: starts queued runs when their folder is free,
// keeps a session per live run, carries the user's messages, answers and
// stops to it, and after a crash of the service finds what was left behind.
// Everything runs on the service's thread, with the service's connection.
class RunSupervisor : public QObject
{
public:
    using AdapterFactory = std::function<std::unique_ptr<agents::AgentAdapter>(Agent)>;

    struct Options
    {
        Database &db;
        ServiceState &state;
        RunEvents events;
        RunTimings timings = {};
        // None: the system clock.
        RunClock *clock = nullptr;
        // Makes the adapter of a run (the built-in ones, or a test's).
        AdapterFactory adapters = {};
    };

    explicit RunSupervisor(Options options, QObject *parent = nullptr);
    ~RunSupervisor() override;

    // At start: runs a dead service left active read "interrupted", and the
    // processes they left behind are ended.
    void recover();
    // Starts every queued run whose working folder is free.
    void schedule();

    bool live(const std::string &runId) const;
    // Hands a message to the run's agent now, or when it is ready.
    void deliver(const std::string &runId, const std::string &commentId, const std::string &text);
    void steer(const std::string &runId, const std::string &commentId, const std::string &turnId,
               const std::string &text);
    void answer(const std::string &runId, const std::string &requestId, const agents::ApprovalAnswer &answer);
    // A stop the store already recorded (`stopRequestedAt`).
    void stop(const std::string &runId);
    // The task was closed: its active run ends as "done".
    void closeTask(const std::string &taskId);
    // The runs are gone from the store (a purge, a restore): their processes
    // end without a word written.
    void abandon(const std::set<std::string> &runIds);
    void abandonAll();
    // The service is ending: every process ends; the runs read "interrupted".
    void shutdown();

    // Keeps runs out of `folder` while the service itself changes its files
    // (a recovery); false when a run works there. Runs that wait for it
    // start at the first schedule() after the release.
    bool reserveFolder(const std::string &folder, const std::string &holder);
    void releaseFolder(const std::string &holder);

    bool busy() const { return !m_sessions.empty(); }
    // The live session whose agent runs `threadId`; none when no process of
    // that thread runs now.
    RunSession *sessionOfThread(const std::string &threadId) const;
    // Whether the installed Codex keeps thread goals: the word of the first
    // Codex this service shook hands with, else of a Codex started once to
    // ask (and remembered for as long as the service runs).
    bool codexGoalsAdvertised();
    // The goal session of the run's thread while no process of the run
    // runs: opened when needed (see CodexGoalSession), kept while it is used
    // and closed once it is idle. Throws AdapterError; none when this Codex
    // keeps no goals.
    CodexGoalSession *goalSession(const std::string &runId);
    // The limits agents reported: {providers: {agent: [{label, remaining, resetsAt?}]}}.
    pairwell::json::Value limits() const { return m_limits.report(); }

private:
    void launch(StoredRun run);
    void putHandoffNotice(const AgentRun &run);
    void ready(const std::string &runId);
    void ended(const std::string &runId);
    void deliverPending(const std::string &runId);
    // Runs the thread again when messages wait for it.
    void resume(const std::string &runId, bool onlyAfterTurn);
    agents::RunSetup specFor(const StoredRun &run, std::string prompt, bool withConnection = true);
    void noteCodexWord(const RunSession &session);
    // Closes the goal sessions of the task (or of the thread): a run of it
    // is about to start.
    void closeGoalSessions(const std::string &taskId, const std::optional<std::string> &threadId);
    void closeGoalSession(const std::string &threadId);
    void closeIdleGoalSession(const std::string &threadId);
    std::string promptFor(StoredRun &run);

    std::unique_ptr<RunClock> m_ownClock;
    std::unique_ptr<ConversationWriter> m_writer;
    FolderLocks m_locks;
    RunContext m_context;
    AdapterFactory m_adapters;
    std::map<std::string, RunSession *> m_sessions;
    agents::LimitsBook m_limits;
    bool m_scheduling = false;
    // What Codex said about goals; none until one answered.
    std::optional<bool> m_codexGoals;
    // When a Codex asked about goals last said nothing in time.
    std::optional<std::chrono::system_clock::time_point> m_codexSilentAt;
    // Thread id → the goal session the service opened for it.
    std::map<std::string, CodexGoalSession *> m_goalSessions;
};

} // namespace quillmere::workspace
