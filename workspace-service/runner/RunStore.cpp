#include "workspace-service/runner/RunStore.h"

#include "service/records/Agent.h"

namespace quillmere::workspace {

namespace {

#define QUILLMERE_RUN_COLUMNS                                                                                          \
    "id, task_id, agent, working_folder, state, thread_id, picked_up_at, created_at, updated_at, summary, "            \
    "resumable_stop, awaiting_provider, codex_turn_id, stop_requested_at, model, effort, permission_mode, worktree, "  \
    "start_commit, preview_url, log_path, changes_files, changes_added, changes_deleted, previous_agent, prompt"

Agent agentOf(std::string_view text)
{
    // The table's CHECK keeps other texts out.
    return pairwell::json::valueOf<Agent>(text).value_or(Agent::claude);
}

StoredRun readRun(const Statement &q)
{
    AgentRun run{.id = q.text(0),
                 .taskId = q.text(1),
                 .agent = agentOf(q.view(2)),
                 .workingFolder = q.text(3),
                 .state = q.text(4),
                 .threadId = q.optText(5),
                 .pickedUpAt = q.optText(6),
                 .updatedAt = q.text(8),
                 .summary = q.text(9),
                 .approval = std::nullopt,
                 .resumableStop = q.optBoolean(10),
                 .awaitingProvider = q.optBoolean(11),
                 .codexTurnId = q.optText(12),
                 .stopRequestedAt = q.optText(13),
                 .model = q.optText(14),
                 .effort = q.optText(15),
                 .usage = std::nullopt,
                 .taskWorkspace = std::nullopt,
                 .startCommit = q.optText(18),
                 .previewUrl = q.optText(19),
                 .logPath = q.optText(20),
                 .changes = std::nullopt,
                 .handoff = std::nullopt};
    if (const auto worktree = q.optText(17))
        run.taskWorkspace = AgentRun::TaskWorkspace{.worktree = *worktree};
    if (!q.isNull(21))
        run.changes = TaskChangesSummary{.files = q.integer(21), .added = q.integer(22), .deleted = q.integer(23)};
    if (const auto previous = q.optText(24))
        run.handoff = AgentRun::Handoff{.previousAgent = previous};
    return StoredRun{.run = std::move(run), .createdAt = q.text(7), .permissionMode = q.text(16), .prompt = q.text(25)};
}

template <class Q> void bindRun(Q &q, const StoredRun &s)
{
    const AgentRun &r = s.run;
    const auto changes = r.changes;
    q.bind(r.id, r.taskId, std::string(pairwell::json::textOf(r.agent)), r.workingFolder, r.state, r.threadId, r.pickedUpAt,
           s.createdAt, r.updatedAt.value_or(s.createdAt), r.summary, r.resumableStop, r.awaitingProvider,
           r.codexTurnId, r.stopRequestedAt, r.model, r.effort, s.permissionMode,
           r.taskWorkspace ? std::optional<std::string>(r.taskWorkspace->worktree) : std::nullopt, r.startCommit,
           r.previewUrl, r.logPath, changes ? std::optional<std::int64_t>(changes->files) : std::nullopt,
           changes ? std::optional<std::int64_t>(changes->added) : std::nullopt,
           changes ? std::optional<std::int64_t>(changes->deleted) : std::nullopt,
           r.handoff ? r.handoff->previousAgent : std::nullopt, s.prompt);
}

std::optional<AgentRun::Usage> loadUsage(Database &db, std::string_view runId)
{
    auto &q = db.query("SELECT scope, input_tokens, output_tokens, context_limit, context_used, cost_estimate_usd "
                       "FROM run_usage WHERE run_id = ?1");
    q.bind(runId);
    if (!q.step())
        return std::nullopt;
    const auto scope = pairwell::json::decodeAs<AgentRun::Usage::Scope>(pairwell::json::Value(q.text(0)));
    AgentRun::Usage usage{.scope = scope,
                          .inputTokens = q.optInteger(1),
                          .outputTokens = q.optInteger(2),
                          .contextLimit = q.optInteger(3),
                          .contextUsed = q.optInteger(4),
                          .costEstimateUSD = q.optReal(5)};
    q.run();
    return usage;
}

std::vector<AgentRun::Approval::Question> loadQuestions(Database &db, std::string_view approvalId)
{
    std::vector<AgentRun::Approval::Question> questions;
    auto &q = db.query("SELECT id, text, multiple FROM run_questions WHERE approval_id = ?1 ORDER BY ord");
    q.bind(approvalId);
    while (q.step())
        questions.push_back({.id = q.text(0), .text = q.text(1), .multiple = q.integer(2) != 0, .options = {}});
    auto &c = db.query("SELECT question_ord, id, title, details FROM run_choices WHERE approval_id = ?1 "
                       "ORDER BY question_ord, ord");
    c.bind(approvalId);
    while (c.step()) {
        const auto index = std::size_t(c.integer(0));
        if (index < questions.size())
            questions[index].options.push_back({.id = c.text(1), .title = c.text(2), .details = c.text(3)});
    }
    return questions;
}

std::optional<StoredApproval> readApproval(Database &db, Statement &q)
{
    if (!q.step())
        return std::nullopt;
    StoredApproval stored{.runId = q.text(1),
                          .requestId = q.text(2),
                          .approval = {.id = q.text(0),
                                       .title = q.text(3),
                                       .details = q.text(4),
                                       .canApprove = q.integer(5) != 0,
                                       .questions = std::nullopt,
                                       .requestDigest = q.optText(6),
                                       .canReviewRemotely = q.optBoolean(7)}};
    q.run();
    auto questions = loadQuestions(db, stored.approval.id);
    if (!questions.empty())
        stored.approval.questions = std::move(questions);
    return stored;
}

#define QUILLMERE_APPROVAL_COLUMNS                                                                                     \
    "id, run_id, request_id, title, details, can_approve, request_digest, can_review_remotely"

// The approval the run waits on: the oldest pending one.
std::optional<AgentRun::Approval> pendingApproval(Database &db, std::string_view runId)
{
    auto &q = db.query("SELECT " QUILLMERE_APPROVAL_COLUMNS " FROM run_approvals WHERE run_id = ?1 "
                       "ORDER BY created_at, rowid LIMIT 1");
    q.bind(runId);
    auto stored = readApproval(db, q);
    return stored ? std::optional(std::move(stored->approval)) : std::nullopt;
}

void complete(Database &db, StoredRun &stored)
{
    stored.run.approval = pendingApproval(db, stored.run.id);
    stored.run.usage = loadUsage(db, stored.run.id);
}

} // namespace

bool isActiveRunState(std::string_view state)
{
    return state == "queued" || state == "starting" || state == "working" || state == "needs-input";
}

void insertRun(Database &db, const StoredRun &stored)
{
    auto &q = db.query("INSERT INTO agent_runs (" QUILLMERE_RUN_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                       "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)");
    bindRun(q, stored);
    q.run();
}

void saveRun(Database &db, const StoredRun &stored)
{
    auto &q = db.query("UPDATE agent_runs SET task_id = ?2, agent = ?3, working_folder = ?4, state = ?5, "
                       "thread_id = ?6, picked_up_at = ?7, created_at = ?8, updated_at = ?9, summary = ?10, "
                       "resumable_stop = ?11, awaiting_provider = ?12, codex_turn_id = ?13, stop_requested_at = ?14, "
                       "model = ?15, effort = ?16, permission_mode = ?17, worktree = ?18, start_commit = ?19, "
                       "preview_url = ?20, log_path = ?21, changes_files = ?22, changes_added = ?23, "
                       "changes_deleted = ?24, previous_agent = ?25, prompt = ?26 WHERE id = ?1");
    bindRun(q, stored);
    q.run();
}

std::optional<StoredRun> loadRun(Database &db, std::string_view id)
{
    auto &q = db.query("SELECT " QUILLMERE_RUN_COLUMNS " FROM agent_runs WHERE id = ?1");
    q.bind(id);
    if (!q.step())
        return std::nullopt;
    StoredRun stored = readRun(q);
    q.run();
    complete(db, stored);
    return stored;
}

std::optional<StoredRun> latestRunOf(Database &db, std::string_view taskId)
{
    auto &q = db.query("SELECT " QUILLMERE_RUN_COLUMNS " FROM agent_runs WHERE task_id = ?1 "
                       "ORDER BY created_at DESC, rowid DESC LIMIT 1");
    q.bind(taskId);
    if (!q.step())
        return std::nullopt;
    StoredRun stored = readRun(q);
    q.run();
    complete(db, stored);
    return stored;
}

std::vector<AgentRun> runsNewestFirst(Database &db)
{
    std::vector<StoredRun> stored;
    auto &q = db.query("SELECT " QUILLMERE_RUN_COLUMNS " FROM agent_runs ORDER BY created_at DESC, rowid DESC");
    q.bind();
    while (q.step())
        stored.push_back(readRun(q));
    std::vector<AgentRun> runs;
    runs.reserve(stored.size());
    for (auto &s : stored) {
        complete(db, s);
        runs.push_back(std::move(s.run));
    }
    return runs;
}

std::vector<std::pair<std::string, std::string>> runAssignments(Database &db)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto &q = db.query("SELECT t.id, (SELECT r.id FROM agent_runs r WHERE r.task_id = t.id "
                       "ORDER BY r.created_at DESC, r.rowid DESC LIMIT 1) FROM tasks t "
                       "WHERE t.status <> 'Done' AND EXISTS (SELECT 1 FROM agent_runs r WHERE r.task_id = t.id)");
    q.bind();
    while (q.step())
        out.emplace_back(q.text(0), q.text(1));
    return out;
}

std::vector<std::string> activeRunIds(Database &db)
{
    std::vector<std::string> ids;
    auto &q = db.query("SELECT id FROM agent_runs WHERE state IN ('queued', 'starting', 'working', 'needs-input') "
                       "ORDER BY created_at, rowid");
    q.bind();
    while (q.step())
        ids.push_back(q.text(0));
    return ids;
}

bool anyRunActive(Database &db)
{
    auto &q = db.query("SELECT 1 FROM agent_runs WHERE state IN ('queued', 'starting', 'working', 'needs-input') "
                       "LIMIT 1");
    q.bind();
    const bool any = q.step();
    q.run();
    return any;
}

void setUsage(Database &db, std::string_view runId, const AgentRun::Usage &u)
{
    db.query("INSERT INTO run_usage (run_id, scope, input_tokens, output_tokens, context_limit, context_used, "
             "cost_estimate_usd) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (run_id) DO UPDATE SET "
             "scope = excluded.scope, input_tokens = excluded.input_tokens, output_tokens = excluded.output_tokens, "
             "context_limit = excluded.context_limit, context_used = excluded.context_used, "
             "cost_estimate_usd = excluded.cost_estimate_usd")
        .bind(runId, std::string(json::textOf(u.scope)), u.inputTokens, u.outputTokens, u.contextLimit, u.contextUsed,
              u.costEstimateUSD)
        .run();
}

void insertApproval(Database &db, const StoredApproval &s, std::string_view createdAt)
{
    const auto &a = s.approval;
    db.query("INSERT INTO run_approvals (" QUILLMERE_APPROVAL_COLUMNS ", created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(a.id, s.runId, s.requestId, a.title, a.details, a.canApprove, a.requestDigest, a.canReviewRemotely,
              createdAt)
        .run();
    if (!a.questions)
        return;
    auto &question = db.query("INSERT INTO run_questions (approval_id, ord, id, text, multiple) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)");
    auto &choice = db.query("INSERT INTO run_choices (approval_id, question_ord, ord, id, title, details) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (std::size_t i = 0; i < a.questions->size(); ++i) {
        const auto &qn = (*a.questions)[i];
        question.bind(a.id, std::int64_t(i), qn.id, qn.text, qn.multiple).run();
        for (std::size_t j = 0; j < qn.options.size(); ++j)
            choice
                .bind(a.id, std::int64_t(i), std::int64_t(j), qn.options[j].id, qn.options[j].title,
                      qn.options[j].details)
                .run();
    }
}

std::optional<StoredApproval> loadApproval(Database &db, std::string_view approvalId)
{
    auto &q = db.query("SELECT " QUILLMERE_APPROVAL_COLUMNS " FROM run_approvals WHERE id = ?1");
    q.bind(approvalId);
    return readApproval(db, q);
}

std::optional<StoredApproval> approvalByRequest(Database &db, std::string_view runId, std::string_view requestId)
{
    auto &q = db.query("SELECT " QUILLMERE_APPROVAL_COLUMNS " FROM run_approvals WHERE run_id = ?1 AND "
                       "request_id = ?2");
    q.bind(runId, requestId);
    return readApproval(db, q);
}

void deleteApproval(Database &db, std::string_view approvalId)
{
    db.query("DELETE FROM run_approvals WHERE id = ?1").bind(approvalId).run();
}

void deleteApprovals(Database &db, std::string_view runId)
{
    db.query("DELETE FROM run_approvals WHERE run_id = ?1").bind(runId).run();
}

std::vector<std::string> interruptActiveRuns(Database &db, std::string_view now)
{
    const auto ids = activeRunIds(db);
    for (const auto &id : ids) {
        deleteApprovals(db, id);
        db.query("UPDATE agent_runs SET state = 'interrupted', stop_requested_at = NULL, codex_turn_id = NULL, "
                 "awaiting_provider = NULL, resumable_stop = NULL, updated_at = ?2 WHERE id = ?1")
            .bind(id, now)
            .run();
    }
    return ids;
}

} // namespace quillmere::workspace
