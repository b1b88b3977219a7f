// The Agent Council's consultations: "native_task_council_start", "…_status",
// "…_retry" and "…_cancel", and the jobs that answer them.
#include "workspace-service/CouncilRuns.h"

#include "pairwell/json/Dates.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "workspace-service/Agents.h"
#include "workspace-service/Council.h"
#include "workspace-service/CouncilStore.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"

#include <algorithm>
#include <array>

namespace quillmere::workspace {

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

std::optional<AgentRun::Usage> CouncilSeatRow::usage() const
{
    if (!hasUsage)
        return std::nullopt;
    return AgentRun::Usage{.scope = AgentRun::Usage::Scope::reported,
                           .inputTokens = inputTokens,
                           .outputTokens = outputTokens,
                           .contextLimit = std::nullopt,
                           .contextUsed = std::nullopt,
                           .costEstimateUSD = costUSD};
}

namespace {

constexpr std::size_t kMaxRequestId = 200;

std::string nowText()
{
    return pairwell::json::formatIso8601(std::chrono::system_clock::now());
}

std::string jobKey(const std::string &runId, std::string_view role)
{
    return runId + '\n' + std::string(role);
}

// The advisers in their order, then the synthesis.
std::vector<CouncilSeatRow> seatRows(Database &db, const std::string &runId)
{
    return sql::loadAll<CouncilSeatRow, "WHERE run_id = ?1 ORDER BY position">(db, runId);
}

const CouncilSeatRow *seatOf(const std::vector<CouncilSeatRow> &seats, std::string_view role)
{
    for (const auto &seat : seats)
        if (seat.role == role)
            return &seat;
    return nullptr;
}

std::optional<std::string> stateText(const std::optional<council::SeatState> &state)
{
    return state ? std::optional<std::string>(pairwell::json::textOf(*state)) : std::nullopt;
}

council::Run runOf(const CouncilRunRow &row, const std::vector<CouncilSeatRow> &seats)
{
    council::Run run{.id = row.id,
                     .state = std::string(pairwell::json::textOf(row.state)),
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
        if (seat.isSynthesis()) {
            run.synthesisState = stateText(seat.state);
            run.synthesisAttempts = seat.attempts;
            run.recommendation = seat.answer;
            run.synthesisUsage = seat.usage();
            continue;
        }
        run.seats.push_back({.agent = seat.agent,
                             .modelTitle = seat.modelTitle,
                             .effectiveModel = seat.effectiveModel,
                             .effort = seat.effort,
                             .installed = seat.installed,
                             .state = stateText(seat.state),
                             .attempts = seat.attempts,
                             .failure = seat.failure,
                             .answer = seat.answer,
                             .usage = seat.usage()});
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
        if (!seat.isSynthesis() && seat.state == council::SeatState::answered && seat.answer)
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

void queueSeat(Database &db, const std::string &runId, std::string_view role)
{
    db.query("UPDATE council_seats SET state = ?3 WHERE run_id = ?1 AND role = ?2")
        .bind(runId, role, council::SeatState::queued)
        .run();
}

void setRunState(Database &db, const std::string &runId, council::RunState state,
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
        if (!seat.isSynthesis()) {
            ++advisers;
            answered += seat.state == council::SeatState::answered ? 1 : 0;
        }
    const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
    const bool recommended = synthesis && synthesis->state == council::SeatState::answered;
    std::optional<std::string> failure;
    if (answered == 0)
        failure = "No adviser answered, so no recommendation was written.";
    else if (synthesis
             && (synthesis->state == council::SeatState::failed || synthesis->state == council::SeatState::unavailable))
        failure = "The recommendation wasn’t written: " + synthesis->failure.value_or("the agent gave no answer.");
    setRunState(db, run.id,
                answered == advisers && recommended ? council::RunState::complete : council::RunState::partial,
                failure);
}

} // namespace

std::optional<council::Run> loadCouncilRun(Database &db, const std::string &runId)
{
    const auto row = sql::loadById<CouncilRunRow>(db, runId);
    if (!row)
        return std::nullopt;
    return runOf(*row, seatRows(db, runId));
}

void interruptCouncilRuns(Database &db, const std::string &now)
{
    db.query("UPDATE council_seats SET state = ?1 WHERE state IN (?2, ?3) AND run_id IN "
             "(SELECT id FROM council_runs WHERE state IN (?4, ?5))")
        .bind(council::SeatState::interrupted, council::SeatState::queued, council::SeatState::working,
              council::RunState::consulting, council::RunState::synthesizing)
        .run();
    db.query("UPDATE council_runs SET state = ?2, updated_at = ?1 WHERE state IN (?3, ?4)")
        .bind(now, council::RunState::interrupted, council::RunState::consulting, council::RunState::synthesizing)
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
        const auto run = sql::loadById<CouncilRunRow>(m_db, runId);
        if (!run)
            return;
        if (run->state == council::RunState::synthesizing) {
            startJob(runId, std::string(kSynthesisRole));
            return;
        }
        if (run->state != council::RunState::consulting)
            return;
        for (const auto &seat : seatRows(m_db, runId))
            if (!seat.isSynthesis() && seat.state == council::SeatState::queued)
                startJob(runId, seat.role);
        advance(runId);
    } catch (const std::exception &e) {
        qCWarning(lcServiceRuns, "council run %s: %s", runId.c_str(), e.what());
    }
}

void CouncilRuns::stop(const std::string &runId)
{
    for (const Agent adviser : kAllAgents)
        m_texts.cancel(jobKey(runId, pairwell::json::textOf(adviser)));
    m_texts.cancel(jobKey(runId, kSynthesisRole));
}

void CouncilRuns::startJob(const std::string &runId, const std::string &role)
{
    std::optional<CouncilRunRow> run;
    std::vector<CouncilSeatRow> seats;
    const CouncilSeatRow *seat = nullptr;
    {
        Transaction tx(m_db);
        run = sql::loadById<CouncilRunRow>(m_db, runId);
        if (!run)
            return;
        seats = seatRows(m_db, runId);
        seat = seatOf(seats, role);
        if (!seat || seat->state != council::SeatState::queued)
            return;
        tx.commit();
    }
    const auto command = agentCommand(m_state, seat->agent);
    if (!command) {
        settle(
            runId, role,
            {.text = std::nullopt,
             .error = Value{{"message", std::string(displayTitle(seat->agent)) + " isn’t installed on this computer."}},
             .usage = std::nullopt},
            true);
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
        m_db.query("UPDATE council_seats SET state = ?3, attempts = attempts + 1, failure = NULL "
                   "WHERE run_id = ?1 AND role = ?2")
            .bind(runId, role, council::SeatState::working)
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

void CouncilRuns::settle(const std::string &runId, const std::string &role, TaskTexts::Answer answer, bool unusable)
{
    std::optional<std::string> recommendedTask;
    try {
        Transaction tx(m_db);
        const auto run = sql::loadById<CouncilRunRow>(m_db, runId);
        // A canceled or interrupted run keeps what it said when it ended.
        if (!run || !council::isActive(run->state))
            return;
        const auto seats = seatRows(m_db, runId);
        const bool hadRecommendation = [&] {
            const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
            return synthesis && synthesis->answer.has_value();
        }();
        const auto &usage = answer.usage;
        std::optional<std::string> failure;
        council::SeatState state = council::SeatState::answered;
        if (!answer.text) {
            const Value *message = answer.error ? &*answer.error : nullptr;
            failure = message && message->contains("message") && message->at("message").is_string()
                          ? message->at("message").get<std::string>()
                          : std::string("The agent gave no answer.");
            state = unusable || signedOut(*failure) ? council::SeatState::unavailable : council::SeatState::failed;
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
        const auto run = sql::loadById<CouncilRunRow>(m_db, runId);
        if (!run || run->state != council::RunState::consulting)
            return;
        const auto seats = seatRows(m_db, runId);
        std::size_t answered = 0;
        for (const auto &seat : seats) {
            if (seat.isSynthesis())
                continue;
            if (seat.state == council::SeatState::queued || seat.state == council::SeatState::working)
                return;
            answered += seat.state == council::SeatState::answered ? 1 : 0;
        }
        const CouncilSeatRow *synthesis = seatOf(seats, kSynthesisRole);
        // An adviser asked again beside a written recommendation leaves it
        // (marked outdated) for the user to update.
        if (answered == 0 || !synthesis || synthesis->answer || synthesis->attempts >= kCouncilAttempts) {
            finishRun(m_db, *run);
            tx.commit();
            return;
        }
        queueSeat(m_db, runId, kSynthesisRole);
        setRunState(m_db, runId, council::RunState::synthesizing, std::nullopt);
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
    auto run = sql::loadById<CouncilRunRow>(ctx.db, runId);
    if (!run || run->taskId != taskId)
        notFound("This consultation no longer exists.");
    return std::move(*run);
}

Value runValue(Ctx &ctx, const std::string &runId)
{
    const auto run = loadCouncilRun(ctx.db, runId);
    return run ? encode(*run) : Value(nullptr);
}

// A seat as a run starts it: the reviewed adviser's choices, nothing done yet.
CouncilSeatRow newSeat(const std::string &runId, std::string role, std::int64_t position, const council::Seat &seat,
                       std::optional<council::SeatState> state)
{
    return CouncilSeatRow{.runId = runId,
                          .role = std::move(role),
                          .position = position,
                          .agent = seat.agent,
                          .modelTitle = seat.modelTitle,
                          .effectiveModel = seat.effectiveModel,
                          .effort = seat.effort,
                          .installed = seat.installed,
                          .state = state,
                          .attempts = 0,
                          .failure = std::nullopt,
                          .answer = std::nullopt,
                          .inputTokens = std::nullopt,
                          .outputTokens = std::nullopt,
                          .costUSD = std::nullopt,
                          .hasUsage = false};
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
    if (const auto started = sql::loadFirst<CouncilRunRow, "WHERE request_id = ?1">(ctx.db, requestId)) {
        if (started->taskId != in.text("taskId"))
            conflict("This request ID started a consultation of another task.");
        return runValue(ctx, started->id);
    }
    const std::string fingerprint = in.text("fingerprint");
    const council::Review review = buildCouncilReview(ctx, in);
    if (review.fingerprint != fingerprint)
        conflict("The task changed after the review. Review the consultation again.");
    const std::string taskId = in.text("taskId");
    {
        auto &q = ctx.db.query("SELECT 1 FROM council_runs WHERE task_id = ?1 AND state IN (?2, ?3)");
        q.bind(taskId, council::RunState::consulting, council::RunState::synthesizing);
        const bool running = q.step();
        q.run();
        if (running)
            conflict("A consultation of this task is still running. Wait for it to finish or cancel it first.");
    }
    const std::string runId = pairwell::newUuidText();
    sql::insert(ctx.db, CouncilRunRow{.id = runId,
                                      .taskId = taskId,
                                      .requestId = requestId,
                                      .state = council::RunState::consulting,
                                      .question = review.question,
                                      .context = review.context,
                                      .synthesis = review.synthesis,
                                      .outdated = false,
                                      .failure = std::nullopt,
                                      .createdAt = ctx.now,
                                      .updatedAt = ctx.now});
    std::int64_t position = 0;
    const council::Seat *synthesisSeat = nullptr;
    for (const auto &seat : review.seats) {
        if (seat.agent == review.synthesis)
            synthesisSeat = &seat;
        sql::insert(ctx.db, newSeat(runId, std::string(pairwell::json::textOf(seat.agent)), position++, seat,
                                    council::SeatState::queued));
    }
    if (!synthesisSeat)
        invalid("“synthesis” must be an installed agent.");
    sql::insert(ctx.db, newSeat(runId, std::string(kSynthesisRole), position, *synthesisSeat, std::nullopt));
    ctx.afterCommit.push_back([&runs, runId] { runs.launch(runId); });
    return runValue(ctx, runId);
}

Value councilStatus(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    std::optional<std::string> runId;
    if (const auto named = in.optText("runId")) {
        if (const auto run = sql::loadById<CouncilRunRow>(ctx.db, *named); run && run->taskId == taskId)
            runId = run->id;
    } else {
        if (auto latest =
                sql::loadFirst<CouncilRunRow, "WHERE task_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1">(
                    ctx.db, taskId))
            runId = std::move(latest->id);
    }
    return Value{{"run", runId ? runValue(ctx, *runId) : Value(nullptr)}};
}

Value councilRetry(Ctx &ctx, const Input &in)
{
    CouncilRuns &runs = councilRuns(ctx);
    const CouncilRunRow run = ownRun(ctx, in.text("taskId"), in.text("runId"));
    const std::string role = in.text("agent");
    if (role != kSynthesisRole && !pairwell::json::valueOf<Agent>(role))
        invalid("“agent” must be “claude-code”, “codex”, “gemini” or “synthesis”.");
    if (council::isActive(run.state))
        conflict("The consultation is still running. Wait for it to finish, then try again.");
    const auto seats = seatRows(ctx.db, run.id);
    const CouncilSeatRow *seat = seatOf(seats, role);
    if (!seat)
        notFound("This consultation has no such adviser.");
    if (role == kSynthesisRole) {
        if (seat->attempts >= kCouncilAttempts)
            conflict("The recommendation was already written three times in this consultation.");
        if (std::none_of(seats.begin(), seats.end(), [](const CouncilSeatRow &s) {
                return !s.isSynthesis() && s.state == council::SeatState::answered;
            }))
            conflict("No adviser has answered, so there is nothing to write a recommendation from.");
        setRunState(ctx.db, run.id, council::RunState::synthesizing, std::nullopt);
    } else {
        const std::string title(displayTitle(seat->agent));
        if (!seat->state || !council::isRetryable(*seat->state))
            conflict(title + " can only be asked again after it failed, was unavailable or was interrupted.");
        if (seat->attempts >= kCouncilAttempts)
            conflict(title + " was already asked three times in this consultation.");
        setRunState(ctx.db, run.id, council::RunState::consulting, std::nullopt);
    }
    queueSeat(ctx.db, run.id, role);
    ctx.afterCommit.push_back([&runs, runId = run.id] { runs.launch(runId); });
    return runValue(ctx, run.id);
}

Value councilCancel(Ctx &ctx, const Input &in)
{
    const CouncilRunRow run = ownRun(ctx, in.text("taskId"), in.text("runId"));
    if (!council::isActive(run.state))
        return runValue(ctx, run.id);
    ctx.db.query("UPDATE council_seats SET state = ?2 WHERE run_id = ?1 AND state IN (?3, ?4)")
        .bind(run.id, council::SeatState::interrupted, council::SeatState::queued, council::SeatState::working)
        .run();
    setRunState(ctx.db, run.id, council::RunState::canceled, std::nullopt);
    if (CouncilRuns *runs = ctx.state.council)
        ctx.afterCommit.push_back([runs, runId = run.id] { runs->stop(runId); });
    return runValue(ctx, run.id);
}

} // namespace ops

} // namespace quillmere::workspace
