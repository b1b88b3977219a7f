#pragma once

// The Agent Council's consultations: stored runs whose advisers, and then the
// synthesis, are one-shot agent jobs. The operations write the store and
// hand the jobs to `CouncilRuns`, which settles each job's answer into it.

#include "service/records/AgentTools.h"
#include "workspace-service/Context.h"
#include "workspace-service/TaskTexts.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::workspace {

inline constexpr int kCouncilAttempts = 3;
inline constexpr std::chrono::minutes kCouncilJobLimit{10};

// The run as the operations answer it; none when it does not exist.
std::optional<council::Run> loadCouncilRun(Database &db, const std::string &runId);
// A run that was active when the service stopped cannot go on: no job of it
// exists any more.
void interruptCouncilRuns(Database &db, const std::string &now);

class CouncilRuns
{
public:
    struct Options
    {
        Database &db;
        ServiceState &state;
        // Where each job's private folder and its log are made.
        std::filesystem::path runsFolder;
        std::chrono::milliseconds limit = kCouncilJobLimit;
        // A recommendation was written for the task ("task-run").
        std::function<void(const std::string &taskId)> taskRun;
    };

    explicit CouncilRuns(Options options);
    ~CouncilRuns();

    // Starts what the stored run waits for: its queued advisers, or its
    // queued synthesis.
    void launch(const std::string &runId);
    // Ends every job of the run (their process groups); the store already
    // says how the run ended.
    void stop(const std::string &runId);

private:
    void startJob(const std::string &runId, const std::string &role);
    // `unusable`: the job never ran because its agent cannot run here, so
    // without an answer the seat is unavailable rather than failed.
    void settle(const std::string &runId, const std::string &role, TaskTexts::Answer answer, bool unusable = false);
    // Once every adviser has settled: the synthesis, or the run's end.
    void advance(const std::string &runId);

    Database &m_db;
    ServiceState &m_state;
    std::filesystem::path m_runsFolder;
    std::function<void(const std::string &)> m_taskRun;
    TaskTexts m_texts;
};

} // namespace quillmere::workspace
