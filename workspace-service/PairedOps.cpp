// A paired device's commands on a task's agent run: a message, a stop, an
// answer to the agent's open request, and pages of the run's conversation.
// The computer has checked the command's signature; the service checks that
// the task and run are still the ones the device saw.
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/runactions/CompanionCouncilReply.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Dates.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/AsciiCase.h"
#include "pairwell/text/HexDigit.h"
#include "service/records/OperationNames.h"
#include "workspace-service/Agents.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/Council.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace quillmere::workspace::ops {

namespace {

constexpr std::size_t kPairedMessageLimit = 10'000; // UTF-16 units
constexpr std::size_t kPairedPageSize = 24;

bool isLowerHexOf(std::string_view text, std::size_t length)
{
    return text.size() == length
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The task and run a paired command names, as the device saw them.
struct PairedTarget
{
    TaskRow task;
    StoredRun run;
};

// Checks shared by the three commands, in the order a device can act on:
// expiry first (an expired command is never carried out), then the task, its
// revision and its current run.
PairedTarget pairedTarget(Ctx &ctx, const Input &in)
{
    const std::string commandId = in.text("commandId");
    if (commandId.empty() || commandId.size() > 64)
        invalid("“commandId” must name the command.");
    if (!isLowerHexOf(in.text("fingerprint"), 64))
        invalid("“fingerprint” must be 64 lower-case hexadecimal digits.");
    const auto expiresAt = pairwell::json::parseIso8601(in.text("expiresAt"));
    if (!expiresAt)
        invalid("“expiresAt” must be a date and time such as “2026-03-02T08:00:00Z”.");
    const auto now = pairwell::json::parseIso8601(ctx.now);
    if (now && *now > *expiresAt)
        throw OperationError(error_code::commandExpired, "This command expired before the computer received it.");
    const std::string runId = in.text("runId");
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    expectRevision(task, in.integer("expectedRevision"));
    auto latest = latestRunOf(ctx.db, task.id);
    if (!latest || latest->run.id != runId)
        throw OperationError(error_code::staleRun, "The task’s agent run changed. Refresh the task and try again.");
    return {std::move(task), std::move(*latest)};
}

// The run's conversation as a paired device reads it: the agent's replies and
// the user's messages to the run, oldest first.
std::vector<pairwell::CompanionTaskThreadPage::Message> threadMessages(Database &db, const StoredRun &run);

} // namespace

Value acceptPairedMessage(Ctx &ctx, const Input &in)
{
    const std::string text = in.text("text");
    if (trimmed(text).empty() || utf16Length(text) > kPairedMessageLimit)
        invalid("A message must hold between 1 and 10,000 characters.");
    PairedTarget target = pairedTarget(ctx, in);
    // The message may resume the agent's thread, which reaches its task only
    // through the agent connection.
    requireAgentConnection(ctx);
    if (target.run.run.isActive() && target.run.run.stopRequestedAt)
        throw OperationError(error_code::runUnavailable, "The agent is stopping and can’t take a message now.");
    const std::string commentId = insertUserComment(ctx, target.task, text, "pending", target.run.run.id);
    if (!addressToAgent(ctx, target.task.id, commentId, text))
        throw OperationError(error_code::runUnavailable, "This agent run has ended and can’t take a message.");
    saveTask(ctx.db, target.task);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(target.task.id);
    return Value::object();
}

Value acceptPairedStop(Ctx &ctx, const Input &in)
{
    PairedTarget target = pairedTarget(ctx, in);
    if (!ctx.state.runs)
        throw OperationError(error_code::toolUnavailable, "Agents can’t be stopped from here.");
    if (!target.run.run.isActive())
        throw OperationError(error_code::runUnavailable, "This agent run has already ended.");
    stopAgentRun(ctx, Input(Value{{"runId", target.run.run.id}}));
    return Value::object();
}

Value acceptPairedAnswer(Ctx &ctx, const Input &in)
{
    const std::string requestId = in.text("requestId");
    const std::string digest = in.text("requestDigest");
    if (!isLowerHexOf(digest, 64))
        invalid("“requestDigest” must be 64 lower-case hexadecimal digits.");
    const bool answersPermission = in.has("allow");
    if (answersPermission == in.has("choices"))
        invalid("Send “allow” for a permission request or “choices” for questions, not both.");
    PairedTarget target = pairedTarget(ctx, in);
    const auto &approval = target.run.run.approval;
    // The device answers exactly what it was shown: another request, or the
    // same one asked again with other content, is not this answer's.
    if (!approval || approval->id != requestId || !approval->requestDigest
        || pairwell::lowerAscii(*approval->requestDigest) != digest)
        throw OperationError(error_code::staleApproval, "The agent is no longer asking this. Refresh the task.");
    const auto stored = loadApproval(ctx.db, approval->id);
    if (!stored || !ctx.state.runs || !ctx.state.runs->live(target.run.run.id))
        throw OperationError(error_code::staleApproval, "The agent is no longer asking this. Refresh the task.");

    agents::ApprovalAnswer answer{.allow = true, .answers = {}};
    if (answersPermission) {
        if (approval->asksQuestions())
            invalid("This request asks questions; answer them with “choices”.");
        if (approval->canReviewRemotely != true)
            invalid("This request can only be answered on the computer.");
        answer.allow = in.boolean("allow");
        if (answer.allow && !approval->canApprove)
            invalid("This request can only be denied.");
    } else {
        if (!approval->asksQuestions())
            invalid("This request asks no questions; allow or deny it instead.");
        const Value *choices = in.find("choices");
        if (!choices->is_object())
            invalid("“choices” must be an object from question ids to lists of option ids.");
        for (const auto &[key, picked] : choices->items()) {
            const std::string &questionId = key; // clang 14 lambdas cannot capture structured bindings
            const auto question = std::find_if(approval->questions->begin(), approval->questions->end(),
                                               [&](const auto &q) { return q.id == questionId; });
            if (question == approval->questions->end())
                invalid("“choices” names a question this request doesn’t ask.");
            if (!picked.is_array() || picked.empty() || (!question->multiple && picked.size() > 1))
                invalid("Choose one option, or several where the question allows it.");
            // The agent takes the options' texts, as the computer's own
            // answer sheet sends them.
            auto &texts = answer.answers[questionId];
            for (const Value &optionId : picked) {
                const auto option = std::find_if(question->options.begin(), question->options.end(), [&](const auto &o) {
                    return optionId.is_string() && o.id == optionId.get<std::string>();
                });
                if (option == question->options.end())
                    invalid("“choices” names an option this question doesn’t offer.");
                if (std::find(texts.begin(), texts.end(), option->title) != texts.end())
                    invalid("“choices” names an option twice.");
                texts.push_back(option->title);
            }
        }
    }
    deleteApproval(ctx.db, stored->approval.id);
    if (auto run = loadRun(ctx.db, target.run.run.id); run && run->run.stateIs(RunState::needsInput) && !run->run.approval) {
        run->run.setState(RunState::working);
        run->run.updatedAt = ctx.now;
        saveRun(ctx.db, *run);
    }
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(target.task.id);
    ctx.afterCommit.push_back([&state = ctx.state, runId = target.run.run.id, adapterId = stored->requestId, answer] {
        if (state.runs)
            state.runs->answer(runId, adapterId, answer);
    });
    const auto task = loadTask(ctx.db, target.task.id);
    return Value{{"outcome", "accepted"},
                 {"revision", std::max<std::int64_t>(task ? task->revision : 1, 1)},
                 {"task", Value{{"id", target.task.id}}}};
}

Value pairedThreadPage(Ctx &ctx, const Input &in)
{
    using Page = pairwell::CompanionTaskThreadPage;
    const bool watch = ctx.operation == operation::watchPairedThread;
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    expectRevision(task, in.integer("expectedRevision"));
    const std::string runId = in.text("runId");
    const auto run = loadRun(ctx.db, runId);
    if (!run || run->run.taskId != task.id)
        notFound("This agent run no longer exists.");
    const auto latest = latestRunOf(ctx.db, task.id);
    if (!latest || latest->run.id != runId)
        conflict("The task’s agent run changed.");
    const auto before = in.optText("before");
    const auto after = watch ? in.optText("after") : std::nullopt;

    auto messages = threadMessages(ctx.db, *run);
    Page page{.status = Page::Status::available,
              .taskID = task.id,
              .runID = runId,
              .messages = {},
              .before = std::nullopt,
              .cursor = std::nullopt};
    if (watch) {
        // The thread's state: every message as the device would see it, and
        // the run's state, which ends the watch when the run does.
        Value state = Value::array({run->run.state});
        for (const auto &m : messages)
            state.push_back(Value::array({m.id, m.author, m.text, m.createdAt, m.user}));
        const std::string text = pairwell::json::write(state, {.escapeSlashes = false});
        page.cursor = pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(text)));
        if (after && *after == *page.cursor) {
            page.status = Page::Status::unchanged;
            return encode(page);
        }
    }
    std::size_t end = messages.size();
    if (before) {
        const auto it = std::find_if(messages.begin(), messages.end(), [&](const auto &m) { return m.id == *before; });
        if (it == messages.end())
            conflict("The conversation changed. Refresh it.");
        end = std::size_t(it - messages.begin());
    }
    const std::size_t begin = end > kPairedPageSize ? end - kPairedPageSize : 0;
    page.messages.assign(messages.begin() + std::ptrdiff_t(begin), messages.begin() + std::ptrdiff_t(end));
    if (begin > 0)
        page.before = page.messages.front().id;
    return encode(page);
}

namespace {

std::string cutText(std::string text, std::size_t bytes)
{
    if (text.size() > bytes)
        text.resize(pairwell::json::utf8BoundaryBefore(text, bytes));
    return text;
}

std::vector<pairwell::CompanionTaskThreadPage::Message> threadMessages(Database &db, const StoredRun &run)
{
    struct Entry
    {
        std::string createdAt;
        std::int64_t order;
        pairwell::CompanionTaskThreadPage::Message message;
    };
    std::vector<Entry> entries;
    const auto add = [&](std::string id, std::string author, std::string text, std::string createdAt, bool user,
                         std::int64_t order) {
        if (id.empty() || id.size() > 240)
            return;
        entries.push_back({createdAt, order,
                           {.id = std::move(id),
                            .author = cutText(std::move(author), 500),
                            .text = cutText(std::move(text), 4500),
                            .createdAt = cutText(std::move(createdAt), 50),
                            .user = user}});
    };
    for (EventRow &event :
         sql::loadAll<EventRow, "WHERE run_id = ?1 AND kind = 'message' ORDER BY seq">(db, run.run.id))
        add(std::move(event.id), std::move(event.title), std::move(event.text), std::move(event.createdAt), false,
            event.seq);
    // The user's requests in the order they were written.
    std::int64_t written = 0;
    for (CommentRow &comment :
         sql::loadAll<CommentRow, "WHERE run_id = ?1 AND source = 'user' AND delivery <> 'withdrawn' "
                                  "ORDER BY created_at, rowid">(db, run.run.id))
        add(std::move(comment.id), "You", std::move(comment.text), std::move(comment.createdAt), true, written++);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return std::tie(a.createdAt, a.order) < std::tie(b.createdAt, b.order);
    });
    std::vector<pairwell::CompanionTaskThreadPage::Message> out;
    out.reserve(entries.size());
    for (auto &e : entries)
        out.push_back(std::move(e.message));
    return out;
}

} // namespace

} // namespace quillmere::workspace::ops

namespace quillmere::workspace::ops {

namespace {

using CouncilReply = pairwell::CompanionCouncilReply;

std::optional<CouncilReply::Usage> councilUsageOf(const std::optional<AgentRun::Usage> &usage)
{
    if (!usage)
        return std::nullopt;
    return CouncilReply::Usage{.inputTokens = usage->inputTokens,
                               .outputTokens = usage->outputTokens,
                               .estimatedCostUSD = usage->costEstimateUSD};
}

CouncilReply::Seat councilSeatOf(const council::Seat &seat)
{
    return {.agent = std::string(pairwell::json::textOf(seat.agent)),
            .name = std::string(displayTitle(seat.agent)),
            .model = seat.effectiveModel,
            .modelTitle = seat.modelTitle,
            .effectiveModel = seat.effectiveModel,
            .effort = seat.effort,
            .installed = seat.installed,
            .choices = std::nullopt,
            .state = seat.state,
            .attempts = seat.attempts,
            .failure = seat.failure,
            .usage = councilUsageOf(seat.usage)};
}

// Names one consultation to a device, so that a cancel or a retry acts on the
// consultation it saw and not on a later one of the same task.
std::string councilRunFingerprint(const council::Run &run)
{
    const std::string text = pairwell::json::write(
        Value::array({"council-run", run.id, run.question, pairwell::json::textOf(run.synthesis)}),
        {.escapeSlashes = false});
    return pairwell::lowerHex(pairwell::crypto::sha256(pairwell::crypto::view(text)));
}

CouncilReply::Run councilRunOf(const council::Run &run)
{
    CouncilReply::Run out{.id = run.id,
                          .state = run.state,
                          .question = run.question,
                          .seats = {},
                          .synthesis = std::string(pairwell::json::textOf(run.synthesis)),
                          .synthesisState = run.synthesisState,
                          .synthesisAttempts = run.synthesisAttempts,
                          .synthesisUsage = councilUsageOf(run.synthesisUsage),
                          .recommendation = run.recommendation,
                          .recommendationOutdated = run.recommendationOutdated,
                          .failure = run.failure,
                          .fingerprint = councilRunFingerprint(run)};
    for (const auto &seat : run.seats)
        if (out.seats.size() < 3)
            out.seats.push_back(councilSeatOf(seat));
    return out;
}

std::optional<council::Run> councilRunIn(const Value &status)
{
    const auto it = status.find("run");
    if (it == status.end() || it->is_null())
        return std::nullopt;
    return pairwell::json::decodeAs<council::Run>(*it);
}

// The draft as the council's own review reads it.
Value councilDraftInput(const TaskRow &task, const Value &draft)
{
    Value seats = Value::object();
    if (const auto it = draft.find("seats"); it != draft.end() && it->is_object())
        seats = *it;
    return Value{{"taskId", task.id},
                 {"expectedRevision", task.revision},
                 {"question", draft.value("question", Value(nullptr))},
                 {"includeTitle", draft.value("includeTitle", Value(nullptr))},
                 {"includeNotes", draft.value("includeNotes", Value(nullptr))},
                 {"includePlan", draft.value("includePlan", Value(nullptr))},
                 {"files", draft.value("files", Value(nullptr))},
                 {"seats", std::move(seats)},
                 {"synthesis", draft.value("synthesis", Value(nullptr))}};
}

// The run a cancel, retry or advice names, as the device saw it.
council::Run namedCouncilRun(Ctx &ctx, const TaskRow &task, const std::string &runId,
                             const std::optional<std::string> &fingerprint)
{
    const auto run = councilRunIn(councilStatus(ctx, Input(Value{{"taskId", task.id}, {"runId", runId}})));
    if (!run || pairwell::lowerAscii(run->id) != pairwell::lowerAscii(runId))
        notFound("This consultation no longer exists.");
    if (fingerprint && councilRunFingerprint(*run) != *fingerprint)
        conflict("This consultation changed. Refresh Agent Council to continue.");
    return *run;
}

// The phone's `adviser` goes to a retry as the seat's role as it is.
static_assert(pairwell::CompanionCouncilCommand::kSynthesisAdviser == council::kSynthesisRole);

} // namespace

Value pairedCouncil(Ctx &ctx, const Input &in)
{
    using Action = pairwell::CompanionCouncilCommand::Action;
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    expectRevision(task, in.integer("expectedRevision"));
    const std::string runId = in.text("runId");
    const Value *operationValue = in.find("operation");
    if (!operationValue || !operationValue->is_object())
        invalid("“operation” must be the council request as an object.");
    const Input operation(*operationValue);
    const auto action = operation.choice<Action>("action");
    const auto fingerprint = operation.optText("fingerprint");
    const Value noDraft = Value::object();
    const Value &draft = operation.has("draft") && operation.find("draft")->is_object() ? *operation.find("draft")
                                                                                         : noDraft;

    CouncilReply reply{.taskID = task.id,
                       .runID = runId,
                       .action = action,
                       .error = std::nullopt,
                       .seats = std::nullopt,
                       .files = std::nullopt,
                       .review = std::nullopt,
                       .run = std::nullopt,
                       .advice = std::nullopt};
    switch (action) {
    case Action::options: {
        const auto options = pairwell::json::decodeAs<council::Options>(councilOptions(ctx, Input(Value{{"taskId", task.id}})));
        reply.seats.emplace();
        for (const auto &seat : options.seats) {
            if (reply.seats->size() == 3)
                break;
            std::vector<CouncilReply::Choice> choices;
            for (const auto &choice : seat.choices)
                choices.push_back({.id = choice.id, .title = choice.title});
            reply.seats->push_back({.agent = std::string(pairwell::json::textOf(seat.agent)),
                                    .name = std::string(displayTitle(seat.agent)),
                                    .model = seat.model,
                                    .modelTitle = std::nullopt,
                                    .effectiveModel = std::nullopt,
                                    .effort = seat.effort,
                                    .installed = seat.installed,
                                    .choices = std::move(choices),
                                    .state = std::nullopt,
                                    .attempts = std::nullopt,
                                    .failure = std::nullopt,
                                    .usage = std::nullopt});
        }
        reply.files.emplace();
        for (const auto &file : options.files)
            reply.files->push_back({.id = file.id, .name = file.name});
        break;
    }
    case Action::preview: {
        const auto review = pairwell::json::decodeAs<council::Review>(councilPreview(ctx, Input(councilDraftInput(task, draft))));
        CouncilReply::Review out{.question = review.question,
                                 .context = {},
                                 .seats = {},
                                 .synthesis = std::string(pairwell::json::textOf(review.synthesis)),
                                 .fingerprint = review.fingerprint};
        for (const auto &c : review.context)
            if (out.context.size() < 5)
                out.context.push_back({.name = c.name, .text = c.text});
        for (const auto &seat : review.seats)
            out.seats.push_back(councilSeatOf(seat));
        if (out.seats.size() != 3)
            throw OperationError(error_code::serviceError, "The consultation’s review has the wrong seats.", false);
        reply.review = std::move(out);
        break;
    }
    case Action::start: {
        // The command's own id names the start, so a command carried out
        // again starts nothing new.
        const auto key = in.requestKey();
        const auto colon = key ? key->rfind(':') : std::string::npos;
        if (!key || colon == std::string::npos || colon + 1 == key->size())
            invalid("A council start needs the command’s “requestKey”.");
        Value start = councilDraftInput(task, draft);
        start["fingerprint"] = fingerprint.value_or("");
        start["requestID"] = pairwell::lowerAscii(key->substr(colon + 1));
        const Value run = councilStart(ctx, Input(start));
        if (!run.is_null())
            reply.run = councilRunOf(pairwell::json::decodeAs<council::Run>(run));
        break;
    }
    case Action::status: {
        Value status{{"taskId", task.id}};
        if (runId != "latest")
            status["runId"] = runId;
        if (const auto run = councilRunIn(councilStatus(ctx, Input(status))))
            reply.run = councilRunOf(*run);
        break;
    }
    case Action::advice: {
        const council::Run run = namedCouncilRun(ctx, task, runId, std::nullopt);
        const std::string adviser = operation.text("adviser");
        if (adviser == council::kSynthesisRole)
            reply.advice = run.recommendation;
        else
            for (const auto &seat : run.seats)
                if (pairwell::json::textOf(seat.agent) == adviser)
                    reply.advice = seat.answer;
        reply.run = councilRunOf(run);
        break;
    }
    case Action::cancel: {
        const council::Run run = namedCouncilRun(ctx, task, runId, fingerprint.value_or(""));
        reply.run = councilRunOf(
            pairwell::json::decodeAs<council::Run>(councilCancel(ctx, Input(Value{{"taskId", task.id}, {"runId", run.id}}))));
        break;
    }
    case Action::retry: {
        const council::Run run = namedCouncilRun(ctx, task, runId, fingerprint.value_or(""));
        reply.run = councilRunOf(pairwell::json::decodeAs<council::Run>(councilRetry(
            ctx, Input(Value{{"taskId", task.id}, {"runId", run.id}, {"agent", operation.text("adviser")}}))));
        break;
    }
    }
    return encode(reply);
}

} // namespace quillmere::workspace::ops
