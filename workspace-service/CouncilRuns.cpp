// The Agent Council's consultations: "native_task_council_start", "…_status",
// "…_retry" and "…_cancel", and the jobs that answer them.
#include "workspace-service/CouncilRuns.h"

#include "pairwell/json/Dates.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "workspace-service/Agents.h"
#include "workspace-service/Council.h"
#include "workspace-service/Operations.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"

#include <algorithm>
#include <array>

namespace quillmere::workspace {

namespace {

constexpr std::string_view kSynthesisRole = "synthesis";
constexpr std::array kCouncilRoles{"claude-code", "codex", "gemini"};
constexpr std::size_t kMaxRequestId = 200;

struct CouncilRunRow
{
    std::string id;
    std::string taskId;
    std::string state;
    std::string question;
    std::vector<council::SharedContext> context;
    Agent synthesis = Agent::claude;
    bool outdated = false;
    std::optional<std::string> failure;
};

struct CouncilSeatRow
{
    std::string role;
    Agent agent = Agent::claude;
    std::string modelTitle;
    std::string effectiveModel;
    std::string effort;
    bool installed = false;
    std::optional<std::string> state;
    std::int64_t attempts = 0;
    std::optional<std::string> failure;
    std::optional<std::string> answer;
    std::optional<AgentRun::Usage> usage;
};

bool councilActive(std::string_view state)
{
    return state == "consulting" || state == "synthesizing";
}

std::string nowText()
{
    return pairwell::json::formatIso8601(std::chrono::system_clock::now());
}

std::string jobKey(const std::string &runId, std::string_view role)
{
    return runId + '\n' + std::string(role);
}

std::string contextText(const std::vector<council::SharedContext> &context)
{
    Value pieces = Value::array();
    for (const auto &piece : context)
        pieces.push_back(encode(piece));
    return pairwell::json::write(pieces);
}

std::vector<council::SharedContext> contextOf(const std::string &text)
{
    std::vector<council::SharedContext> context;
    const Value pieces = pairwell::json::parse(text);
    for (const auto &piece : pieces)
        context.push_back({.name = piece.at("name").get<std::string>(), .text = piece.at("text").get<std::string>()});
    return context;
}

std::optional<CouncilRunRow> runRow(Database &db, const std::string &runId)
{
    auto &q = db.query("SELECT id, task_id, state, question, context, synthesis, recommendation_outdated, failure "
                       "FROM council_runs WHERE id = ?1");
    q.bind(runId);
    if (!q.step()) {
        q.run();
        return std::nullopt;
    }
    CouncilRunRow row{.id = q.text(0),
                      .taskId = q.text(1),
                      .state = q.text(2),
                      .question = q.text(3),
                      .context = {},
                      .synthesis = pairwell::json::valueOf<Agent>(q.text(5)).value_or(Agent::claude),
                      .outdated = q.integer(6) != 0,
                      .failure = q.optText(7)};
    const std::string context = q.text(4);
    q.run();
    row.context = contextOf(context);
    return row;
}

// The advisers in their order, then the synthesis.
std::vector<CouncilSeatRow> seatRows(Database &db, const std::string &runId)
{
    std::vector<CouncilSeatRow> seats;
    auto &q = db.query("SELECT role, agent, model_title, effective_model, effort, installed, state, attempts, failure, "
                       "answer, input_tokens, output_tokens, cost_usd, has_usage FROM council_seats WHERE run_id = ?1 "
                       "ORDER BY position");
    q.bind(runId);
    while (q.step()) {
        CouncilSeatRow seat{.role = q.text(0),
                            .agent = pairwell::json::valueOf<Agent>(q.text(1)).value_or(Agent::claude),
                            .modelTitle = q.text(2),
                            .effectiveModel = q.text(3),
                            .effort = q.text(4),
                            .installed = q.integer(5) != 0,
                            .state = q.optText(6),
                            .attempts = q.integer(7),
                            .failure = q.optText(8),
                            .answer = q.optText(9),
                            .usage = std::nullopt};
        if (q.integer(13) != 0)
            seat.usage = AgentRun::Usage{.scope = AgentRun::Usage::Scope::reported,
                                         .inputTokens = q.optInteger(10),
                                         .outputTokens = q.optInteger(11),
                                         .contextLimit = std::nullopt,
                                         .contextUsed = std::nullopt,
                                         .costEstimateUSD = q.optReal(12)};
        seats.push_back(std::move(seat));
    }
    return seats;
}

const CouncilSeatRow *seatOf(const std::vector<CouncilSeatRow> &seats, std::string_view role)
{
    for (const auto &seat : seats)
        if (seat.role == role)
            return &seat;
    return nullptr;
}

council::Run runOf(const CouncilRunRow &row, const std::vector<CouncilSeatRow> &seats)
{
    council::Run run{.id = row.id,
                     .state = row.state,
                     .question = row.question,
                     .seats = {},
                     .synthesis = row.synthesis,
                     .synthesisState = std::nullopt,
                     .synthesisAttempts = std::nullopt,
                     .recommendation = std::nullopt,
                     .recommendationOutdated = row.outdated,
                     .synthesisUsage = std::nullopt,
                     .failure = row.failure};
    for (const auto &seat : seats) {
        if (seat.role == kSynthesisRole) {
            run.synthesisState = seat.state;
            run.synthesisAttempts = seat.attempts;
            run.recommendation = seat.answer;
            run.synthesisUsage = seat.usage;
            continue;
        }
        run.seats.push_back({.agent = seat.agent,
                             .modelTitle = seat.modelTitle,
                             .effectiveModel = seat.effectiveModel,
                             .effort = seat.effort,
                             .installed = seat.installed,
                             .state = seat.state,
                             .attempts = seat.attempts,
                             .failure = seat.failure,
                             .answer = seat.answer,
                             .usage = seat.usage});
    }
    return run;
}

// The review as the advisers get it, and nothing else of the task.
std::string adviserPrompt(const CouncilRunRow &run)
{
    std::string prompt =
        "You are one of several advisers asked the same question about a software task. Answer it in Markdown, "
        "from what is given below: you have no tools and no files.\n\n## Question\n\n"
        + run.question + "\n";
    for (const auto &piece : run.context)
        prompt += "\n## " + piece.name + "\n\n" + piece.text + "\n";
    return prompt;
}

std::string synthesisPrompt(const CouncilRunRow &run, const std::vector<CouncilSeatRow> &seats)
{
    std::string prompt = "Several advisers answered the same question about a software task. Write one "
                         "recommendation from their answers, in Markdown: where they agree, where they differ, and "
                         "what to do. You have no tools and no files.\n\n## Question\n\n"
                         + run.question + "\n";
    for (const auto &piece : run.context)
        prompt += "\n## " + piece.name + "\n\n" + piece.text + "\n";
    for (const auto &seat : seats)
        if (seat.role != kSynthesisRole && seat.state == "answered" && seat.answer)
            prompt += "\n## The answer of " + std::string(displayTitle(seat.agent)) + "\n\n" + *seat.answer + "\n";
    return prompt;
}

// The agents' own words for a missing sign-in or key: the agent is not
// usable here, which retrying alone does not mend.
bool signedOut(std::string_view message)
{
    for (const std::string_view words : {"Not logged in", "not logged in", "/login", "API key", "Auth method"})
        if (message.find(words) != std::string_view::npos)
            return true;
    return false;
}

void setRunState(Database &db, const std::string &runId, std::string_view state,
                 const std::optional<std::string> &failure)
{
    db.query("UPDATE council_runs SET state = ?2, failure = ?3, updated_at = ?4 WHERE id = ?1")
        .bind(runId, state, failure, nowText())
        .run();
}

// The end of a run whose jobs have all settled.
void finishRun(Database &db, const CouncilRunRow &run)
{
    const auto seats = seatRows(db, run.id);
    std::size_t answered = 0, advisers = 0;
    for (const auto &seat : seats)
        if (seat.role != kSynthesisRole) {
            ++advisers;
            answered += seat.state == "answered" ? 1 : 0;
        }
    const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
    const bool recommended = synthesis && synthesis->state == "answered";
    std::optional<std::string> failure;
    if (answered == 0)
        failure = "No adviser answered, so no recommendation was written.";
    else if (synthesis && (synthesis->state == "failed" || synthesis->state == "unavailable"))
        failure = "The recommendation wasn’t written: " + synthesis->failure.value_or("the agent gave no answer.");
    setRunState(db, run.id, answered == advisers && recommended ? "complete" : "partial", failure);
}

} // namespace

std::optional<council::Run> loadCouncilRun(Database &db, const std::string &runId)
{
    const auto row = runRow(db, runId);
    if (!row)
        return std::nullopt;
    return runOf(*row, seatRows(db, runId));
}

void interruptCouncilRuns(Database &db, const std::string &now)
{
    db.query("UPDATE council_seats SET state = 'interrupted' WHERE state IN ('queued', 'working') AND run_id IN "
             "(SELECT id FROM council_runs WHERE state IN ('consulting', 'synthesizing'))")
        .bind()
        .run();
    db.query("UPDATE council_runs SET state = 'interrupted', updated_at = ?1 "
             "WHERE state IN ('consulting', 'synthesizing')")
        .bind(now)
        .run();
}

CouncilRuns::CouncilRuns(Options options)
    : m_db(options.db), m_state(options.state), m_runsFolder(std::move(options.runsFolder)),
      m_taskRun(std::move(options.taskRun)), m_texts(m_runsFolder, options.limit)
{
}

CouncilRuns::~CouncilRuns() = default;

void CouncilRuns::launch(const std::string &runId)
{
    try {
        const auto run = runRow(m_db, runId);
        if (!run)
            return;
        if (run->state == "synthesizing") {
            startJob(runId, std::string(kSynthesisRole));
            return;
        }
        if (run->state != "consulting")
            return;
        for (const auto &seat : seatRows(m_db, runId))
            if (seat.role != kSynthesisRole && seat.state == "queued")
                startJob(runId, seat.role);
        advance(runId);
    } catch (const std::exception &e) {
        qCWarning(lcServiceRuns, "council run %s: %s", runId.c_str(), e.what());
    }
}

void CouncilRuns::stop(const std::string &runId)
{
    for (const char *role : kCouncilRoles)
        m_texts.cancel(jobKey(runId, role));
    m_texts.cancel(jobKey(runId, kSynthesisRole));
}

void CouncilRuns::startJob(const std::string &runId, const std::string &role)
{
    std::optional<CouncilRunRow> run;
    std::vector<CouncilSeatRow> seats;
    const CouncilSeatRow *seat = nullptr;
    {
        Transaction tx(m_db);
        run = runRow(m_db, runId);
        if (!run)
            return;
        seats = seatRows(m_db, runId);
        seat = seatOf(seats, role);
        if (!seat || seat->state != "queued")
            return;
        tx.commit();
    }
    const auto command = agentCommand(m_state, seat->agent);
    if (!command) {
        settle(runId, role,
               {.text = std::nullopt,
                .error = Value{{"message", std::string(displayTitle(seat->agent)) + " isn’t installed on this computer."}},
                .usage = std::nullopt});
        return;
    }
    // An empty folder of its own, that only this user can enter.
    const std::filesystem::path folder = m_runsFolder / ("council-" + pairwell::newUuidText());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     ec);
    if (ec) {
        settle(runId, role,
               {.text = std::nullopt,
                .error = Value{{"message", "Quillmere couldn’t make a private folder for the agent: " + ec.message()}},
                .usage = std::nullopt});
        return;
    }
    {
        Transaction tx(m_db);
        m_db.query("UPDATE council_seats SET state = 'working', attempts = attempts + 1, failure = NULL "
                   "WHERE run_id = ?1 AND role = ?2")
            .bind(runId, role)
            .run();
        tx.commit();
    }
    const agents::OneShotSpec job{.agent = seat->agent,
                                  .executable = command->string(),
                                  .cwd = folder.string(),
                                  .prompt = role == kSynthesisRole ? synthesisPrompt(*run, seats) : adviserPrompt(*run),
                                  .noTools = true,
                                  .model = seat->effectiveModel,
                                  .effort = seat->effort.empty() ? std::nullopt : std::optional(seat->effort)};
    m_texts.start(jobKey(runId, role), command->string(), job, [this, runId, role, folder](TaskTexts::Answer answer) {
        std::error_code removeError;
        std::filesystem::remove_all(folder, removeError);
        settle(runId, role, std::move(answer));
    });
}

void CouncilRuns::settle(const std::string &runId, const std::string &role, TaskTexts::Answer answer)
{
    std::optional<std::string> recommendedTask;
    try {
        Transaction tx(m_db);
        const auto run = runRow(m_db, runId);
        // A canceled or interrupted run keeps what it said when it ended.
        if (!run || !councilActive(run->state))
            return;
        const auto seats = seatRows(m_db, runId);
        const bool hadRecommendation = [&] {
            const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
            return synthesis && synthesis->answer.has_value();
        }();
        const auto &usage = answer.usage;
        std::optional<std::string> failure;
        std::string state = "answered";
        if (!answer.text) {
            const Value *message = answer.error ? &*answer.error : nullptr;
            failure = message && message->contains("message") && message->at("message").is_string()
                          ? message->at("message").get<std::string>()
                          : std::string("The agent gave no answer.");
            state = signedOut(*failure) ? "unavailable" : "failed";
        }
        // A failed rewrite keeps the recommendation it would have replaced.
        m_db.query("UPDATE council_seats SET state = ?3, failure = ?4, answer = COALESCE(?5, answer), "
                   "input_tokens = ?6, output_tokens = ?7, cost_usd = ?8, has_usage = ?9 "
                   "WHERE run_id = ?1 AND role = ?2")
            .bind(runId, role, state, failure, answer.text, usage ? usage->inputTokens : std::nullopt,
                  usage ? usage->outputTokens : std::nullopt, usage ? usage->costEstimateUSD : std::nullopt,
                  usage.has_value())
            .run();
        if (role == kSynthesisRole) {
            if (answer.text) {
                m_db.query("UPDATE council_runs SET recommendation_outdated = 0 WHERE id = ?1").bind(runId).run();
                // The conversation's "View advice" reopens the run from here.
                upsertEvent(m_db, {.id = "council-result:" + runId,
                                   .taskId = run->taskId,
                                   .runId = std::nullopt,
                                   .kind = "message",
                                   .title = "Agent Council",
                                   .text = *answer.text,
                                   .createdAt = nowText()});
                recommendedTask = run->taskId;
            }
            finishRun(m_db, *run);
        } else if (answer.text && hadRecommendation) {
            m_db.query("UPDATE council_runs SET recommendation_outdated = 1 WHERE id = ?1").bind(runId).run();
        }
        tx.commit();
    } catch (const std::exception &e) {
        qCWarning(lcServiceRuns, "council run %s: %s", runId.c_str(), e.what());
        return;
    }
    if (recommendedTask && m_taskRun)
        m_taskRun(*recommendedTask);
    if (role != kSynthesisRole)
        advance(runId);
}

void CouncilRuns::advance(const std::string &runId)
{
    try {
        Transaction tx(m_db);
        const auto run = runRow(m_db, runId);
        if (!run || run->state != "consulting")
            return;
        const auto seats = seatRows(m_db, runId);
        std::size_t answered = 0;
        for (const auto &seat : seats) {
            if (seat.role == kSynthesisRole)
                continue;
            if (seat.state == "queued" || seat.state == "working")
                return;
            answered += seat.state == "answered" ? 1 : 0;
        }
        const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
        // An adviser asked again beside a written recommendation leaves it
        // (marked outdated) for the user to update.
        if (answered == 0 || !synthesis || synthesis->answer || synthesis->attempts >= kCouncilAttempts) {
            finishRun(m_db, *run);
            tx.commit();
            return;
        }
        m_db.query("UPDATE council_seats SET state = 'queued' WHERE run_id = ?1 AND role = ?2")
            .bind(runId, kSynthesisRole)
            .run();
        setRunState(m_db, runId, "synthesizing", std::nullopt);
        tx.commit();
    } catch (const std::exception &e) {
        qCWarning(lcServiceRuns, "council run %s: %s", runId.c_str(), e.what());
        return;
    }
    startJob(runId, std::string(kSynthesisRole));
}

namespace ops {

namespace {

CouncilRunRow ownRun(Ctx &ctx, const std::string &taskId, const std::string &runId)
{
    auto run = runRow(ctx.db, runId);
    if (!run || run->taskId != taskId)
        notFound("This consultation no longer exists.");
    return std::move(*run);
}

Value runValue(Ctx &ctx, const std::string &runId)
{
    const auto run = loadCouncilRun(ctx.db, runId);
    return run ? encode(*run) : Value(nullptr);
}

CouncilRuns &councilRuns(Ctx &ctx)
{
    if (!ctx.state.council)
        throw OperationError(error_code::notSupported, "The Agent Council isn’t available here.");
    return *ctx.state.council;
}

} // namespace

Value councilStart(Ctx &ctx, const Input &in)
{
    CouncilRuns &runs = councilRuns(ctx);
    const std::string requestId = in.text("requestID");
    if (requestId.empty() || requestId.size() > kMaxRequestId)
        invalid("“requestID” must name this start.");
    {
        auto &q = ctx.db.query("SELECT id, task_id FROM council_runs WHERE request_id = ?1");
        q.bind(requestId);
        if (q.step()) {
            const std::string runId = q.text(0);
            const std::string taskId = q.text(1);
            q.run();
            if (taskId != in.text("taskId"))
                conflict("This request ID started a consultation of another task.");
            return runValue(ctx, runId);
        }
    }
    const std::string fingerprint = in.text("fingerprint");
    const council::Review review = buildCouncilReview(ctx, in);
    if (review.fingerprint != fingerprint)
        conflict("The task changed after the review. Review the consultation again.");
    const std::string taskId = in.text("taskId");
    {
        auto &q = ctx.db.query(
            "SELECT 1 FROM council_runs WHERE task_id = ?1 AND state IN ('consulting', 'synthesizing')");
        q.bind(taskId);
        const bool running = q.step();
        q.run();
        if (running)
            conflict("A consultation of this task is still running. Wait for it to finish or cancel it first.");
    }
    const std::string runId = pairwell::newUuidText();
    ctx.db
        .query("INSERT INTO council_runs (id, task_id, request_id, state, question, context, synthesis, "
               "recommendation_outdated, failure, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, 'consulting', ?4, ?5, ?6, 0, NULL, ?7, ?7)")
        .bind(runId, taskId, requestId, review.question, contextText(review.context),
              pairwell::json::textOf(review.synthesis), ctx.now)
        .run();
    std::int64_t position = 0;
    const council::Seat *synthesisSeat = nullptr;
    for (const auto &seat : review.seats) {
        if (seat.agent == review.synthesis)
            synthesisSeat = &seat;
        ctx.db
            .query("INSERT INTO council_seats (run_id, role, position, agent, model_title, effective_model, effort, "
                   "installed, state) VALUES (?1, ?2, ?3, ?2, ?4, ?5, ?6, ?7, 'queued')")
            .bind(runId, pairwell::json::textOf(seat.agent), position++, seat.modelTitle, seat.effectiveModel,
                  seat.effort, seat.installed)
            .run();
    }
    if (!synthesisSeat)
        invalid("“synthesis” must be an installed agent.");
    ctx.db
        .query("INSERT INTO council_seats (run_id, role, position, agent, model_title, effective_model, effort, "
               "installed, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL)")
        .bind(runId, kSynthesisRole, position, pairwell::json::textOf(synthesisSeat->agent), synthesisSeat->modelTitle,
              synthesisSeat->effectiveModel, synthesisSeat->effort, synthesisSeat->installed)
        .run();
    ctx.afterCommit.push_back([&runs, runId] { runs.launch(runId); });
    return runValue(ctx, runId);
}

Value councilStatus(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    std::optional<std::string> runId;
    if (const auto named = in.optText("runId")) {
        auto &q = ctx.db.query("SELECT id FROM council_runs WHERE id = ?1 AND task_id = ?2");
        q.bind(*named, taskId);
        if (q.step())
            runId = q.text(0);
        q.run();
    } else {
        auto &q = ctx.db.query(
            "SELECT id FROM council_runs WHERE task_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1");
        q.bind(taskId);
        if (q.step())
            runId = q.text(0);
        q.run();
    }
    return Value{{"run", runId ? runValue(ctx, *runId) : Value(nullptr)}};
}

Value councilRetry(Ctx &ctx, const Input &in)
{
    CouncilRuns &runs = councilRuns(ctx);
    const CouncilRunRow run = ownRun(ctx, in.text("taskId"), in.text("runId"));
    const std::string role = in.text("agent");
    if (role != kSynthesisRole && std::find(kCouncilRoles.begin(), kCouncilRoles.end(), role) == kCouncilRoles.end())
        invalid("“agent” must be “claude-code”, “codex”, “gemini” or “synthesis”.");
    if (councilActive(run.state))
        conflict("The consultation is still running. Wait for it to finish, then try again.");
    const auto seats = seatRows(ctx.db, run.id);
    const CouncilSeatRow *seat = seatOf(seats, role);
    if (!seat)
        notFound("This consultation has no such adviser.");
    if (role == kSynthesisRole) {
        if (seat->attempts >= kCouncilAttempts)
            conflict("The recommendation was already written three times in this consultation.");
        if (std::none_of(seats.begin(), seats.end(), [](const CouncilSeatRow &s) {
                return s.role != kSynthesisRole && s.state == "answered";
            }))
            conflict("No adviser has answered, so there is nothing to write a recommendation from.");
        setRunState(ctx.db, run.id, "synthesizing", std::nullopt);
    } else {
        const std::string title(displayTitle(seat->agent));
        if (seat->state != "failed" && seat->state != "unavailable" && seat->state != "interrupted")
            conflict(title + " can only be asked again after it failed, was unavailable or was interrupted.");
        if (seat->attempts >= kCouncilAttempts)
            conflict(title + " was already asked three times in this consultation.");
        setRunState(ctx.db, run.id, "consulting", std::nullopt);
    }
    ctx.db.query("UPDATE council_seats SET state = 'queued' WHERE run_id = ?1 AND role = ?2").bind(run.id, role).run();
    ctx.afterCommit.push_back([&runs, runId = run.id] { runs.launch(runId); });
    return runValue(ctx, run.id);
}

Value councilCancel(Ctx &ctx, const Input &in)
{
    const CouncilRunRow run = ownRun(ctx, in.text("taskId"), in.text("runId"));
    if (!councilActive(run.state))
        return runValue(ctx, run.id);
    ctx.db
        .query("UPDATE council_seats SET state = 'interrupted' WHERE run_id = ?1 AND state IN ('queued', 'working')")
        .bind(run.id)
        .run();
    setRunState(ctx.db, run.id, "canceled", std::nullopt);
    if (CouncilRuns *runs = ctx.state.council)
        ctx.afterCommit.push_back([runs, runId = run.id] { runs->stop(runId); });
    return runValue(ctx, run.id);
}

} // namespace ops

} // namespace quillmere::workspace
