#pragma once

#include "service/records/AgentRun.h"
#include "workspace-service/Columns.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere::workspace {

// Binds `leading` to the statement's first parameters and the active run
// states to the four after them: `state IN (?n, …)` is then the rule of
// `AgentRun::isActive`, in SQL.
template <class... Leading> Statement &bindWithActiveStates(Statement &q, const Leading &...leading)
{
    return std::apply([&](auto... states) -> Statement & { return q.bind(leading..., states...); }, kActiveRunStates);
}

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

// Approvals and usage are kept in tables of their own.
constexpr auto columnsOf(sql::Tag<StoredRun>)
{
    using sql::column;
    using sql::converted;
    using S = StoredRun;
    using R = AgentRun;
    using Count = std::optional<std::int64_t>;
    return sql::Table{
        "agent_runs",
        std::tuple{
            column("id", &S::run, &R::id),
            column("task_id", &S::run, &R::taskId),
            column("agent", &S::run, &R::agent),
            column("working_folder", &S::run, &R::workingFolder),
            column("state", &S::run, &R::state),
            column("thread_id", &S::run, &R::threadId),
            column("picked_up_at", &S::run, &R::pickedUpAt),
            column("created_at", &S::createdAt),
            // A run never updated was last updated when it was made.
            converted<S>(
                "updated_at", [](const S &s) { return s.run.updatedAt.value_or(s.createdAt); },
                [](S &s, std::string at) { s.run.updatedAt = std::move(at); }),
            column("summary", &S::run, &R::summary),
            column("resumable_stop", &S::run, &R::resumableStop),
            column("awaiting_provider", &S::run, &R::awaitingProvider),
            column("codex_turn_id", &S::run, &R::codexTurnId),
            column("stop_requested_at", &S::run, &R::stopRequestedAt),
            column("model", &S::run, &R::model),
            column("effort", &S::run, &R::effort),
            column("permission_mode", &S::permissionMode),
            converted<S>(
                "worktree",
                [](const S &s) {
                    return s.run.taskWorkspace ? std::optional(s.run.taskWorkspace->worktree) : std::nullopt;
                },
                [](S &s, std::optional<std::string> worktree) {
                    if (worktree)
                        s.run.taskWorkspace = R::TaskWorkspace{.worktree = std::move(*worktree)};
                }),
            column("start_commit", &S::run, &R::startCommit),
            column("preview_url", &S::run, &R::previewUrl),
            column("log_path", &S::run, &R::logPath),
            // The count of files says whether the run has changes at all.
            converted<S>(
                "changes_files", [](const S &s) { return s.run.changes ? Count(s.run.changes->files) : std::nullopt; },
                [](S &s, Count files) {
                    if (files)
                        s.run.changes = TaskChangesSummary{.files = *files, .added = 0, .deleted = 0};
                }),
            converted<S>(
                "changes_added", [](const S &s) { return s.run.changes ? Count(s.run.changes->added) : std::nullopt; },
                [](S &s, Count added) {
                    if (s.run.changes)
                        s.run.changes->added = added.value_or(0);
                }),
            converted<S>(
                "changes_deleted",
                [](const S &s) { return s.run.changes ? Count(s.run.changes->deleted) : std::nullopt; },
                [](S &s, Count deleted) {
                    if (s.run.changes)
                        s.run.changes->deleted = deleted.value_or(0);
                }),
            converted<S>(
                "previous_agent",
                [](const S &s) { return s.run.handoff ? s.run.handoff->previousAgent : std::nullopt; },
                [](S &s, std::optional<std::string> previous) {
                    if (previous)
                        s.run.handoff = R::Handoff{.previousAgent = std::move(previous)};
                }),
            column("prompt", &S::prompt),
        }};
}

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

// The rows of the approvals' and the usage's own tables. An approval's
// questions have tables of their own.
struct ApprovalRow : StoredApproval
{
    std::string createdAt; // the oldest is the one the run waits on
};

constexpr auto columnsOf(sql::Tag<ApprovalRow>)
{
    using sql::column;
    using S = ApprovalRow;
    using A = AgentRun::Approval;
    return sql::Table{"run_approvals", std::tuple{
                                           column("id", &S::approval, &A::id),
                                           column("run_id", &S::runId),
                                           column("request_id", &S::requestId),
                                           column("title", &S::approval, &A::title),
                                           column("details", &S::approval, &A::details),
                                           column("can_approve", &S::approval, &A::canApprove),
                                           column("request_digest", &S::approval, &A::requestDigest),
                                           column("can_review_remotely", &S::approval, &A::canReviewRemotely),
                                           column("created_at", &S::createdAt),
                                       }};
}

struct UsageRow
{
    std::string runId;
    AgentRun::Usage usage;
};

constexpr auto columnsOf(sql::Tag<UsageRow>)
{
    using sql::column;
    using S = UsageRow;
    using U = AgentRun::Usage;
    return sql::Table{"run_usage", std::tuple{
                                       column("run_id", &S::runId),
                                       column("scope", &S::usage, &U::scope),
                                       column("input_tokens", &S::usage, &U::inputTokens),
                                       column("output_tokens", &S::usage, &U::outputTokens),
                                       column("context_limit", &S::usage, &U::contextLimit),
                                       column("context_used", &S::usage, &U::contextUsed),
                                       column("cost_estimate_usd", &S::usage, &U::costEstimateUSD),
                                   }};
}

// A question of an approval, and one of its choices, by their places.
struct QuestionRow
{
    std::string approvalId;
    std::int64_t ord = 0;
    AgentRun::Approval::Question question;
};

constexpr auto columnsOf(sql::Tag<QuestionRow>)
{
    using sql::column;
    using S = QuestionRow;
    using Q = AgentRun::Approval::Question;
    return sql::Table{"run_questions", std::tuple{
                                           column("approval_id", &S::approvalId),
                                           column("ord", &S::ord),
                                           column("id", &S::question, &Q::id),
                                           column("text", &S::question, &Q::text),
                                           column("multiple", &S::question, &Q::multiple),
                                       }};
}

struct ChoiceRow
{
    std::string approvalId;
    std::int64_t questionOrd = 0;
    std::int64_t ord = 0;
    AgentRun::Approval::Question::Choice choice;
};

constexpr auto columnsOf(sql::Tag<ChoiceRow>)
{
    using sql::column;
    using S = ChoiceRow;
    using C = AgentRun::Approval::Question::Choice;
    return sql::Table{"run_choices", std::tuple{
                                         column("approval_id", &S::approvalId),
                                         column("question_ord", &S::questionOrd),
                                         column("ord", &S::ord),
                                         column("id", &S::choice, &C::id),
                                         column("title", &S::choice, &C::title),
                                         column("details", &S::choice, &C::details),
                                     }};
}

void insertApproval(Database &db, const StoredApproval &stored, std::string_view createdAt);
std::optional<StoredApproval> loadApproval(Database &db, std::string_view approvalId);
std::optional<StoredApproval> approvalByRequest(Database &db, std::string_view runId, std::string_view requestId);
void deleteApproval(Database &db, std::string_view approvalId);
void deleteApprovals(Database &db, std::string_view runId);

// Runs left active by a process that is gone (a crash, a restore) read
// "interrupted": no stop pending, no turn, no approval. Returns their ids.
std::vector<std::string> interruptActiveRuns(Database &db, std::string_view now);

} // namespace quillmere::workspace
