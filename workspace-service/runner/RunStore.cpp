#include "workspace-service/runner/RunStore.h"

namespace quillmere::workspace {

namespace {

std::optional<AgentRun::Usage> loadUsage(Database &db, std::string_view runId)
{
    auto row = sql::loadById<UsageRow>(db, runId);
    return row ? std::optional(std::move(row->usage)) : std::nullopt;
}

std::vector<AgentRun::Approval::Question> loadQuestions(Database &db, std::string_view approvalId)
{
    std::vector<AgentRun::Approval::Question> questions;
    auto &q = sql::select<QuestionRow, "WHERE approval_id = ?1 ORDER BY ord">(db);
    q.bind(approvalId);
    while (q.step())
        questions.push_back(sql::read<QuestionRow>(q).question);
    auto &c = sql::select<ChoiceRow, "WHERE approval_id = ?1 ORDER BY question_ord, ord">(db);
    c.bind(approvalId);
    while (c.step()) {
        ChoiceRow row = sql::read<ChoiceRow>(c);
        const auto index = std::size_t(row.questionOrd);
        if (index < questions.size())
            questions[index].options.push_back(std::move(row.choice));
    }
    return questions;
}

// The approval with its questions.
std::optional<StoredApproval> withQuestions(Database &db, std::optional<ApprovalRow> row)
{
    if (!row)
        return std::nullopt;
    StoredApproval stored = std::move(*row);
    auto questions = loadQuestions(db, stored.approval.id);
    if (!questions.empty())
        stored.approval.questions = std::move(questions);
    return stored;
}

// The approval the run waits on: the oldest pending one.
std::optional<AgentRun::Approval> pendingApproval(Database &db, std::string_view runId)
{
    auto stored = withQuestions(
        db, sql::loadFirst<ApprovalRow, "WHERE run_id = ?1 ORDER BY created_at, rowid LIMIT 1">(db, runId));
    return stored ? std::optional(std::move(stored->approval)) : std::nullopt;
}

void complete(Database &db, StoredRun &stored)
{
    stored.run.approval = pendingApproval(db, stored.run.id);
    stored.run.usage = loadUsage(db, stored.run.id);
}

} // namespace

void insertRun(Database &db, const StoredRun &stored)
{
    sql::insert(db, stored);
}

void saveRun(Database &db, const StoredRun &stored)
{
    sql::update(db, stored);
}

std::optional<StoredRun> loadRun(Database &db, std::string_view id)
{
    auto stored = sql::loadById<StoredRun>(db, id);
    if (stored)
        complete(db, *stored);
    return stored;
}

std::optional<StoredRun> latestRunOf(Database &db, std::string_view taskId)
{
    auto stored =
        sql::loadFirst<StoredRun, "WHERE task_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1">(db, taskId);
    if (stored)
        complete(db, *stored);
    return stored;
}

std::vector<AgentRun> runsNewestFirst(Database &db)
{
    std::vector<StoredRun> stored;
    auto &q = sql::select<StoredRun, "ORDER BY created_at DESC, rowid DESC">(db);
    q.bind();
    while (q.step())
        stored.push_back(sql::read<StoredRun>(q));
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
    // Led by the tasks that have runs, each found by its id: led by the tasks,
    // every open one was probed for a run, 9 ms of every snapshot and every
    // change read at 10,000 tasks with none.
    auto &q = db.query("SELECT t.id, (SELECT r.id FROM agent_runs r WHERE r.task_id = t.id "
                       "ORDER BY r.created_at DESC, r.rowid DESC LIMIT 1) FROM tasks t "
                       "WHERE t.id IN (SELECT task_id FROM agent_runs) AND t.status <> 'Done'");
    q.bind();
    while (q.step())
        out.emplace_back(q.text(0), q.text(1));
    return out;
}

std::vector<std::string> activeRunIds(Database &db)
{
    std::vector<std::string> ids;
    auto &q = db.query("SELECT id FROM agent_runs WHERE state IN (?1, ?2, ?3, ?4) ORDER BY created_at, rowid");
    bindWithActiveStates(q);
    while (q.step())
        ids.push_back(q.text(0));
    return ids;
}

bool anyRunActive(Database &db)
{
    auto &q = db.query("SELECT 1 FROM agent_runs WHERE state IN (?1, ?2, ?3, ?4) LIMIT 1");
    bindWithActiveStates(q);
    const bool any = q.step();
    q.run();
    return any;
}

void setUsage(Database &db, std::string_view runId, const AgentRun::Usage &usage)
{
    sql::upsert(db, UsageRow{.runId = std::string(runId), .usage = usage});
}

void insertApproval(Database &db, const StoredApproval &s, std::string_view createdAt)
{
    sql::insert(db, ApprovalRow{s, std::string(createdAt)});
    const auto &a = s.approval;
    if (!a.questions)
        return;
    for (std::size_t i = 0; i < a.questions->size(); ++i) {
        const auto &qn = (*a.questions)[i];
        sql::insert(db, QuestionRow{.approvalId = a.id,
                                    .ord = std::int64_t(i),
                                    .question = {.id = qn.id, .text = qn.text, .multiple = qn.multiple, .options = {}}});
        for (std::size_t j = 0; j < qn.options.size(); ++j)
            sql::insert(db, ChoiceRow{.approvalId = a.id,
                                      .questionOrd = std::int64_t(i),
                                      .ord = std::int64_t(j),
                                      .choice = qn.options[j]});
    }
}

std::optional<StoredApproval> loadApproval(Database &db, std::string_view approvalId)
{
    return withQuestions(db, sql::loadById<ApprovalRow>(db, approvalId));
}

std::optional<StoredApproval> approvalByRequest(Database &db, std::string_view runId, std::string_view requestId)
{
    return withQuestions(db,
                         sql::loadFirst<ApprovalRow, "WHERE run_id = ?1 AND request_id = ?2">(db, runId, requestId));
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
        db.query("UPDATE agent_runs SET state = ?3, stop_requested_at = NULL, codex_turn_id = NULL, "
                 "awaiting_provider = NULL, resumable_stop = NULL, updated_at = ?2 WHERE id = ?1")
            .bind(id, now, RunState::interrupted)
            .run();
    }
    return ids;
}

} // namespace quillmere::workspace
