#include "companion-host/PairedActions.h"

#include "companion-host/Answering.h"
#include "companion-host/PhoneRequests.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/AsciiCase.h"
#include "pairwell/text/HexDigit.h"
#include "service/Service.h"
#include "service/ops/Operations.h"

#include <QDateTime>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>

namespace quillmere::companion {

using pairwell::CompanionCommand;
using Outcome = PairedReceipt::Outcome;
using Value = pairwell::json::Value;

namespace {

ops::PairedCommandTarget commandTarget(const CompanionCommand &command, const pairwell::json::Bytes &fingerprint)
{
    return {.taskId = command.taskID,
            .expectedRevision = command.expectedTaskRevision,
            .runId = command.runID,
            .commandId = pairwell::lowerAscii(command.id.text()),
            .expiresAt = expiryText(command.expiresAt),
            .fingerprint = pairwell::lowerHex(fingerprint)};
}

struct AnswerReply
{
    Outcome outcome = Outcome::accepted;
    std::optional<std::int64_t> revision;
};

constexpr auto fieldsOf(pairwell::json::Tag<AnswerReply>)
{
    using pairwell::json::field;
    return std::tuple{field("outcome", &AnswerReply::outcome), field("revision", &AnswerReply::revision)};
}

AnswerReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<AnswerReply>)
{
    return pairwell::json::decodeFields<AnswerReply>(v, p);
}

// What each code answers, by operation; none where the table leaves no
// receipt, and a throw for the codes it does not list.
enum class Kind { message, stop, answer };
enum class Answer { none, staleTask, expired, unavailable, thrown };

Answer answerFor(Kind kind, const std::string &code)
{
    namespace codes = error_code;
    if (code == codes::conflict || code == codes::staleRun || code == codes::notFound)
        return Answer::staleTask;
    if (code == codes::commandExpired)
        return Answer::expired;
    if (code == codes::invalidArgument || code == codes::requestKeyReused)
        return Answer::unavailable;
    if (code == codes::mcpDisabled)
        return kind == Kind::stop ? Answer::thrown : Answer::none;
    if (code == codes::staleApproval)
        return kind == Kind::answer ? Answer::staleTask : Answer::thrown;
    if (code == codes::runUnavailable)
        return kind == Kind::answer ? Answer::thrown : Answer::unavailable;
    if (code == codes::toolUnavailable)
        return kind == Kind::stop ? Answer::unavailable : Answer::thrown;
    return Answer::thrown;
}

PairedReceipt receiptFor(const CompanionCommand &command, const pairwell::json::Bytes &fingerprint, Outcome outcome,
                         std::optional<std::int64_t> revision)
{
    return PairedReceipt{.commandID = command.id, .fingerprint = fingerprint, .outcome = outcome, .revision = revision};
}

QCoro::Task<std::optional<PairedReceipt>> carryCommand(CompanionCommand command, pairwell::json::Bytes fingerprint,
                                                       Service &service, Kind kind, ops::Untyped<> call)
{
    if (kind == Kind::answer) {
        const AnswerReply reply = co_await ops::callService<AnswerReply>(service, call);
        co_return receiptFor(command, fingerprint, reply.outcome,
                             reply.outcome == Outcome::accepted ? reply.revision : std::nullopt);
    }
    const MutationRevision reply = co_await ops::callService<MutationRevision>(service, call);
    co_return receiptFor(command, fingerprint, Outcome::accepted, reply.revision);
}

// One paired command through its service operation under its paired key;
// `answerFor` reads a failure's outcome.
QCoro::Task<std::optional<PairedReceipt>> carry(CompanionCommand command, pairwell::json::Bytes fingerprint,
                                                Service &service, Kind kind, ops::Untyped<> call)
{
    using Receipt = std::optional<PairedReceipt>;
    const auto answer = [&](const ServiceFailure &f) -> std::optional<Receipt> {
        switch (answerFor(kind, f.code)) {
        case Answer::none:
            return std::optional<Receipt>(std::in_place); // no receipt now: the command waits
        case Answer::staleTask:
            return receiptFor(command, fingerprint, Outcome::staleTask, std::nullopt);
        case Answer::expired:
            return receiptFor(command, fingerprint, Outcome::expired, std::nullopt);
        case Answer::unavailable:
            return receiptFor(command, fingerprint, Outcome::unavailable, std::nullopt);
        case Answer::thrown:
            break;
        }
        return std::nullopt;
    };
    auto keyedCall = ops::keyed(std::move(call), pairedRequestKey(command));
    co_return co_await answering(carryCommand(command, fingerprint, service, kind, std::move(keyedCall)), answer);
}

ops::Untyped<> threadCall(const pairwell::CompanionAuthenticatedThreadRequest &request)
{
    const CompanionCommand &command = request.command;
    if (request.watchesForChanges())
        return ops::watchPairedThread(command.taskID, command.runID, command.expectedTaskRevision, request.after(),
                                      request.before);
    return ops::pairedThreadPage(command.taskID, command.runID, command.expectedTaskRevision, request.before);
}

// The first `count` user-perceived characters of `text`.
std::string firstCharacters(const std::string &text, int count)
{
    const QString q = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return q.left(end).toStdString();
}

} // namespace

std::string pairedRequestKey(const CompanionCommand &command)
{
    return "paired:" + command.deviceID.text() + ":" + std::to_string(command.generation) + ":" + command.id.text();
}

std::string expiryText(pairwell::CompanionDate expiresAt)
{
    const double seconds = std::floor(expiresAt.secondsSince2001 + pairwell::json::kSecondsFrom1970To2001);
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC)
        .toString(Qt::ISODate)
        .toStdString();
}

QCoro::Task<std::optional<PairedReceipt>> applyPairedMessage(pairwell::CompanionAuthenticatedMessage message,
                                                             Service &service)
{
    auto call = ops::acceptPairedMessage(commandTarget(message.command, message.fingerprint), message.text);
    co_return co_await carry(message.command, message.fingerprint, service, Kind::message, std::move(call));
}

QCoro::Task<std::optional<PairedReceipt>> applyPairedStop(pairwell::CompanionAuthenticatedStop stop, Service &service)
{
    auto call = ops::acceptPairedStop(commandTarget(stop.command, stop.fingerprint));
    co_return co_await carry(stop.command, stop.fingerprint, service, Kind::stop, std::move(call));
}

namespace {
ops::Untyped<> answerCall(const pairwell::CompanionAuthenticatedAnswer &answer)
{
    Value choices = Value::object();
    for (const auto &[question, options] : answer.answer.choices)
        choices[question] = options;
    return ops::acceptPairedAnswer(commandTarget(answer.command, answer.fingerprint), answer.answer.requestID,
                                   pairwell::lowerHex(answer.answer.requestDigest), answer.answer.allow, choices);
}
} // namespace

QCoro::Task<std::optional<PairedReceipt>> applyPairedAnswer(pairwell::CompanionAuthenticatedAnswer answer,
                                                            Service &service)
{
    auto call = answerCall(answer);
    co_return co_await carry(answer.command, answer.fingerprint, service, Kind::answer, std::move(call));
}

QCoro::Task<pairwell::CompanionTaskThreadPage> readThreadPage(pairwell::CompanionAuthenticatedThreadRequest request,
                                                              Service &service)
{
    using Page = pairwell::CompanionTaskThreadPage;
    const auto changed = [&](const ServiceFailure &f) -> std::optional<Page> {
        if (f.code != error_code::notFound && f.code != error_code::conflict)
            return std::nullopt;
        return Page::changed(request.command.taskID, request.command.runID);
    };
    const ops::Untyped<> call = threadCall(request);
    co_return co_await answering(ops::callService<Page>(service, call), changed);
}

QCoro::Task<pairwell::CompanionCouncilReply> handleCouncil(pairwell::CompanionAuthenticatedCouncilRequest request,
                                                           Service &service)
{
    using Reply = pairwell::CompanionCouncilReply;
    const auto failed = [&](const ServiceFailure &f) -> std::optional<Reply> {
        const std::string text = f.code == error_code::conflict || f.code == error_code::notFound
                                     ? std::string(Reply::kTaskChanged)
                                     : f.message;
        return Reply::failed(request.command, request.intent.action, firstCharacters(text, 300));
    };
    // The operation as a nested object, as the service reads it, not its
    // text; without a key, the council round's retry of a failed send would
    // start, cancel or retry the council a second time.
    const json::Value intent = json::parse(json::write(encode(request.intent)));
    const auto call = ops::keyed(
        ops::pairedCouncil(request.command.taskID, request.command.runID, request.command.expectedTaskRevision, intent),
        pairedRequestKey(request.command));
    co_return co_await answering(ops::callService<Reply>(service, call), failed);
}

std::optional<pairwell::json::Bytes> hexBytes(std::string_view text)
{
    auto bytes = pairwell::fromHex(text);
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    return bytes;
}

std::vector<pairwell::CompanionPairedQuestion> collectQuestions(const Workspace &workspace, bool questions,
                                                                bool permissions)
{
    std::vector<pairwell::CompanionPairedQuestion> out;
    if (!questions && !permissions)
        return out;
    std::map<std::string, const WorkItem *> tasks;
    for (const WorkItem &task : workspace.tasks)
        tasks.emplace(task.id, &task);
    for (const AgentRun &run : workspace.agentRuns) {
        if (!run.stateIs(RunState::needsInput) || run.stopRequestedAt)
            continue;
        const auto assigned = workspace.agentAssignments.find(run.taskId);
        if (assigned == workspace.agentAssignments.end() || assigned->second != run.id)
            continue;
        const auto task = tasks.find(run.taskId);
        if (task == tasks.end() || task->second->deleted || task->second->archivedAt)
            continue;
        if (!run.approval || !run.approval->requestDigest || run.approval->requestDigest->size() != 64)
            continue;
        const auto digest = hexBytes(*run.approval->requestDigest);
        if (!digest)
            continue;
        const AgentRun::Approval &approval = *run.approval;
        pairwell::CompanionPairedQuestion q;
        q.taskID = task->second->id;
        q.runID = run.id;
        q.taskRevision = task->second->revision;
        q.requestID = approval.id;
        q.requestDigest = *digest;
        if (approval.asksQuestions()) {
            if (!questions)
                continue;
            for (const auto &question : *approval.questions) {
                pairwell::CompanionPairedQuestion::Question mapped{question.id, question.text, question.multiple, {}};
                for (const auto &option : question.options)
                    mapped.choices.push_back({option.id, option.title, option.details});
                q.questions.push_back(std::move(mapped));
            }
        } else {
            if (!permissions || !approval.canApprove || approval.canReviewRemotely != true)
                continue;
            q.permission = pairwell::CompanionPairedQuestion::Permission{approval.title, approval.details};
        }
        out.push_back(std::move(q));
    }
    return out;
}

} // namespace quillmere::companion
