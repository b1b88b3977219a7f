#pragma once

#include "service/records/AgentRun.h"
#include "workspace-service/Sqlite.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The states in which a run holds (or waits for) a process.
bool isActiveRunState(std::string_view state);

// One stored run: the record the app reads, and what only the service needs
// to start or resume it.
struct StoredRun
{
    AgentRun run;
    std::string createdAt;
    std::string permissionMode;
    // The first message of the run: task text and dispatch comment.
    std::string prompt;
};

void insertRun(Database &db, const StoredRun &stored);
// Writes every column of the run except its approvals and usage.
void saveRun(Database &db, const StoredRun &stored);
std::optional<StoredRun> loadRun(Database &db, std::string_view id);
// The task's newest run.
std::optional<StoredRun> latestRunOf(Database &db, std::string_view taskId);
// Every run, newest first, as the snapshot lists them.
std::vector<AgentRun> runsNewestFirst(Database &db);
// Task id → the newest run of each task still open for work.
std::vector<std::pair<std::string, std::string>> runAssignments(Database &db);
// Ids of runs in an active state, oldest first.
std::vector<std::string> activeRunIds(Database &db);
bool anyRunActive(Database &db);

void setUsage(Database &db, std::string_view runId, const AgentRun::Usage &usage);

// A pending approval: what the app shows, and the request it answers.
struct StoredApproval
{
    std::string runId;
    std::string requestId; // the adapter's id of the request
    AgentRun::Approval approval;
};
void insertApproval(Database &db, const StoredApproval &stored, std::string_view createdAt);
std::optional<StoredApproval> loadApproval(Database &db, std::string_view approvalId);
std::optional<StoredApproval> approvalByRequest(Database &db, std::string_view runId, std::string_view requestId);
void deleteApproval(Database &db, std::string_view approvalId);
void deleteApprovals(Database &db, std::string_view runId);

// Runs left active by a process that is gone (a crash, a restore) read
// "interrupted": no stop pending, no turn, no approval. Returns their ids.
std::vector<std::string> interruptActiveRuns(Database &db, std::string_view now);

} // namespace quillmere::workspace
