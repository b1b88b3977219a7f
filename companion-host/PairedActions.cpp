#include "companion-host/PairedActions.h"

#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "service/Service.h"
#include "service/records/OperationNames.h"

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

std::string lowerText(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

Value commandInput(const CompanionCommand &command, const pairwell::json::Bytes &fingerprint)
{
    Value in = Value::object();
    in["taskId"] = command.taskID;
    in["expectedRevision"] = command.expectedTaskRevision;
    in["runId"] = command.runID;
    in["commandId"] = lowerText(command.id.text());
    in["expiresAt"] = expiryText(command.expiresAt);
    in["fingerprint"] = pairwell::lowerHex(fingerprint);
    in["requestKey"] = pairedRequestKey(command);
    return in;
}

struct MutationReply
{
    std::int64_t revision = 0;
};

MutationReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<MutationReply>)
{
    if (!v.is_object() || !v.contains("revision"))
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing, p.text(), "revision");
    return {pairwell::json::decodeAs<std::int64_t>(v.at("revision"), pairwell::json::Path(p, "revision"))};
}

struct AnswerReply
{
    Outcome outcome = Outcome::accepted;
    std::optional<std::int64_t> revision;
};

AnswerReply decode(const Value &v, const pairwell::json::Path &p, pairwell::json::Tag<AnswerReply>)
{
    if (!v.is_object() || !v.contains("outcome"))
        throw pairwell::json::DecodeError(pairwell::json::DecodeError::Kind::Missing, p.text(), "outcome");
    AnswerReply reply;
    reply.outcome = pairwell::json::decodeAs<Outcome>(v.at("outcome"), pairwell::json::Path(p, "outcome"));
    if (const auto it = v.find("revision"); it != v.end() && !it->is_null())
        reply.revision = pairwell::json::decodeAs<std::int64_t>(*it, pairwell::json::Path(p, "revision"));
    return reply;
}

// What each code answers, by operation; none where the table leaves no
// receipt, and a throw for the codes it does not list.
enum class Kind { message, stop, answer };
enum class Answer { none, staleTask, expired, unavailable, thrown };

Answer answerFor(Kind kind, const std::string &code)
{
    if (code == "CONFLICT" || code == "STALE_RUN" || code == "NOT_FOUND")
        return Answer::staleTask;
    if (code == "COMMAND_EXPIRED")
        return Answer::expired;
    if (code == "INVALID_ARGUMENT" || code == "REQUEST_KEY_REUSED")
        return Answer::unavailable;
    if (code == "MCP_DISABLED")
        return kind == Kind::stop ? Answer::thrown : Answer::none;
    if (code == "STALE_APPROVAL")
        return kind == Kind::answer ? Answer::staleTask : Answer::thrown;
    if (code == "RUN_UNAVAILABLE")
        return kind == Kind::answer ? Answer::thrown : Answer::unavailable;
    if (code == "TOOL_UNAVAILABLE")
        return kind == Kind::stop ? Answer::unavailable : Answer::thrown;
    return Answer::thrown;
}

PairedReceipt receiptFor(const CompanionCommand &command, const pairwell::json::Bytes &fingerprint, Outcome outcome,
                         std::optional<std::int64_t> revision)
{
    return PairedReceipt{.commandID = command.id, .fingerprint = fingerprint, .outcome = outcome, .revision = revision};
}

// One paired command through its service operation; `answers` reads the
// outcome from the reply.
QCoro::Task<std::optional<PairedReceipt>> carry(CompanionCommand command, pairwell::json::Bytes fingerprint,
                                                Service &service, Kind kind, operation::Name name, Value input)
{
    std::exception_ptr failure;
    try {
        if (kind == Kind::answer) {
            const AnswerReply reply = co_await service.call<AnswerReply>(std::string(name.text()), input);
            co_return receiptFor(command, fingerprint, reply.outcome,
                                 reply.outcome == Outcome::accepted ? reply.revision : std::nullopt);
        }
        const MutationReply reply = co_await service.call<MutationReply>(std::string(name.text()), input);
        co_return receiptFor(command, fingerprint, Outcome::accepted, reply.revision);
    } catch (const ServiceFailure &f) {
        switch (answerFor(kind, f.code)) {
        case Answer::none:
            co_return std::nullopt;
        case Answer::staleTask:
            co_return receiptFor(command, fingerprint, Outcome::staleTask, std::nullopt);
        case Answer::expired:
            co_return receiptFor(command, fingerprint, Outcome::expired, std::nullopt);
        case Answer::unavailable:
            co_return receiptFor(command, fingerprint, Outcome::unavailable, std::nullopt);
        case Answer::thrown:
            failure = std::current_exception();
            break;
        }
    }
    std::rethrow_exception(failure);
}

Value threadInput(const pairwell::CompanionAuthenticatedThreadRequest &request)
{
    Value in = Value::object();
    in["taskId"] = request.command.taskID;
    in["runId"] = request.command.runID;
    in["expectedRevision"] = request.command.expectedTaskRevision;
    if (request.watchesForChanges())
        if (const auto after = request.after())
            in["after"] = *after;
    if (request.before)
        in["before"] = *request.before;
    return in;
}

Value councilInput(const pairwell::CompanionAuthenticatedCouncilRequest &request)
{
    Value in = Value::object();
    in["taskId"] = request.command.taskID;
    in["runId"] = request.command.runID;
    in["expectedRevision"] = request.command.expectedTaskRevision;
    // A nested object, as the service reads it, not its text.
    in["operation"] = pairwell::json::parse(pairwell::json::write(encode(request.intent)));
    // Without a key, the council round's retry of a failed send would start,
    // cancel or retry the council a second time.
    in["requestKey"] = pairedRequestKey(request.command);
    return in;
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
    Value input = commandInput(message.command, message.fingerprint);
    input["text"] = message.text;
    co_return co_await carry(message.command, message.fingerprint, service, Kind::message,
                             operation::acceptPairedMessage, std::move(input));
}

QCoro::Task<std::optional<PairedReceipt>> applyPairedStop(pairwell::CompanionAuthenticatedStop stop, Service &service)
{
    co_return co_await carry(stop.command, stop.fingerprint, service, Kind::stop, operation::acceptPairedStop,
                             commandInput(stop.command, stop.fingerprint));
}

namespace {
Value answerInput(const pairwell::CompanionAuthenticatedAnswer &answer)
{
    Value in = commandInput(answer.command, answer.fingerprint);
    in["requestId"] = answer.answer.requestID;
    in["requestDigest"] = pairwell::lowerHex(answer.answer.requestDigest);
    if (answer.answer.allow) {
        in["allow"] = *answer.answer.allow;
    } else {
        Value choices = Value::object();
        for (const auto &[question, options] : answer.answer.choices)
            choices[question] = options;
        in["choices"] = std::move(choices);
    }
    return in;
}
} // namespace

QCoro::Task<std::optional<PairedReceipt>> applyPairedAnswer(pairwell::CompanionAuthenticatedAnswer answer,
                                                            Service &service)
{
    co_return co_await carry(answer.command, answer.fingerprint, service, Kind::answer, operation::acceptPairedAnswer,
                             answerInput(answer));
}

QCoro::Task<pairwell::CompanionTaskThreadPage> readThreadPage(pairwell::CompanionAuthenticatedThreadRequest request,
                                                              Service &service)
{
    const operation::Name name =
        std::holds_alternative<CompanionCommand::WatchThread>(request.command.operation) ? operation::watchPairedThread
                                                                                          : operation::pairedThreadPage;
    std::exception_ptr failure;
    try {
        co_return co_await service.call<pairwell::CompanionTaskThreadPage>(std::string(name.text()),
                                                                           threadInput(request));
    } catch (const ServiceFailure &f) {
        if (f.code == "NOT_FOUND" || f.code == "CONFLICT")
            co_return pairwell::CompanionTaskThreadPage::changed(request.command.taskID, request.command.runID);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<pairwell::CompanionCouncilReply> handleCouncil(pairwell::CompanionAuthenticatedCouncilRequest request,
                                                           Service &service)
{
    std::optional<ServiceFailure> failed;
    try {
        co_return co_await service.call<pairwell::CompanionCouncilReply>(std::string(operation::pairedCouncil.text()),
                                                                         councilInput(request));
    } catch (const ServiceFailure &f) {
        failed = f;
    }
    const std::string text = failed->code == "CONFLICT" || failed->code == "NOT_FOUND"
                                 ? std::string(pairwell::CompanionCouncilReply::kTaskChanged)
                                 : failed->message;
    co_return pairwell::CompanionCouncilReply::failed(request.command, request.intent.action,
                                                      firstCharacters(text, 300));
}

std::optional<pairwell::json::Bytes> hexBytes(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    pairwell::json::Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            continue; // a pair that is not a number is dropped
        bytes.push_back(std::uint8_t(high * 16 + low));
    }
    if (bytes.size() != 32)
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
        if (run.state != "needs-input" || run.stopRequestedAt)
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
