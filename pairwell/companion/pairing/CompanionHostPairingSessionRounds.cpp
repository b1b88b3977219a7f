// The host's relay rounds over what the paired devices sent: commands
// (messages, answers, stops), open questions, thread reads and council
// requests. Each answer is sent before its request is retired, so a listed
// answer that verifies proves the work was done and the request is retired
// without doing it again.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/companion/pairing/PairingSessionSupport.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pairwell {

using pairing::alive;
using pairing::attempt;
namespace actions = CompanionHostRunActions;
using Scope = CompanionCommandScope;

namespace {

// Commands are taken by creation, ties by the id's upper-case text.
void commandOrder(std::vector<CompanionControlRecord> &records)
{
    std::ranges::stable_sort(records, [](const CompanionControlRecord &a, const CompanionControlRecord &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id.text() < b.id.text();
    });
}

// A question's record is kept per digest and task revision: a new revision of
// the same request is a new question.
json::Bytes questionKey(const CompanionPairedQuestion &question)
{
    json::Bytes key = question.requestDigest;
    const std::string revision = ":" + std::to_string(question.taskRevision);
    key.insert(key.end(), revision.begin(), revision.end());
    return key;
}

} // namespace

std::optional<CompanionControlRecord>
CompanionHostPairingSession::sealableQuestion(const CompanionPairedQuestion &question, const Uuid &deviceID) const
{
    try {
        return actions::sealQuestion(m_enrollment, question, deviceID, now());
    } catch (const CompanionAuthorizationError &e) {
        // Outside its bounds, or too large for a frame: it can never reach
        // the phone, and must not hold back the questions after it, the
        // other devices or the withdrawal of stale records.
        if (e.code() != CompanionAuthorizationError::Code::invalidPayload)
            throw;
        return std::nullopt;
    }
}

CompanionControlRecord
CompanionHostPairingSession::sealedCouncilReply(const CompanionCouncilReply &reply,
                                                const CompanionAuthenticatedCouncilRequest &request) const
{
    try {
        return actions::sealCouncilReply(m_enrollment, reply, request, now());
    } catch (const CompanionAuthorizationError &e) {
        if (e.code() != CompanionAuthorizationError::Code::invalidPayload)
            throw;
    }
    // The action has been carried out; a reply its request refuses must not
    // make it run again next round. The phone learns to start over.
    const CompanionCouncilReply failed = CompanionCouncilReply::failed(
        request.command, request.intent.action, std::string(CompanionCouncilReply::kTaskChanged));
    return actions::sealCouncilReply(m_enrollment, failed, request, now());
}

QCoro::Task<> CompanionHostPairingSession::receiveMessages(AnswerHandler answer, StopHandler stop, MessageHandler apply)
{
    // The arguments are named apart from the co_await: see "g++ 12 and
    // coroutines" in docs/architecture.md.
    const std::function<QCoro::Task<>(const Device &)> perDevice = [this, &answer, &stop,
                                                                    &apply](const Device &device) {
        return receiveMessagesFrom(device, answer, stop, apply);
    };
    std::vector<Scope> everyDevice;
    co_await eachDevice(std::move(everyDevice), perDevice);
}

QCoro::Task<> CompanionHostPairingSession::receiveMessagesFrom(const Device &device, const AnswerHandler &answer,
                                                               const StopHandler &stop, const MessageHandler &apply)
{
    const QPointer self(this);
    const auto transport = m_transport;
    const Uuid deviceID = device.grant.deviceID;
    std::vector<CompanionControlRecord> commands = co_await transport->listControls(
        m_enrollment.registry().workspaceID(), CompanionControlKind::command, deviceID);
    alive(self);
    if (commands.empty())
        co_return;
    const std::vector<CompanionControlRecord> receipts = co_await transport->listControls(
        m_enrollment.registry().workspaceID(), CompanionControlKind::receipt, deviceID);
    alive(self);
    commandOrder(commands);
    int handled = 0;
    for (const CompanionControlRecord &record : commands) {
        if (handled == kCommandsPerRound)
            break;
        if (co_await answerCommand(record, receipts, answer, stop, apply))
            ++handled;
        alive(self);
    }
}

// One command: whether it counts toward the device's budget.
QCoro::Task<bool> CompanionHostPairingSession::answerCommand(const CompanionControlRecord &record,
                                                             const std::vector<CompanionControlRecord> &receipts,
                                                             const AnswerHandler &answer, const StopHandler &stop,
                                                             const MessageHandler &apply)
{
    const QPointer self(this);
    const auto transport = m_transport;
    const CompanionControlRecord *listed = pairing::withId(receipts, record.id);

    // The path a command takes: its handler's receipt and the sealing of it.
    struct Path
    {
        CompanionCommand command;
        json::Bytes fingerprint;
        std::function<QCoro::Task<std::optional<CompanionPairedMessageReceipt>>()> run;
        std::function<CompanionControlRecord(const CompanionPairedMessageReceipt &)> seal;
    };
    std::optional<Path> path;
    if (const auto message = attempt([&] { return actions::authenticateMessage(m_enrollment, record, now()); })) {
        path = Path{message->command, message->fingerprint, [&apply, message] { return apply(*message); },
                    [this, message](const CompanionPairedMessageReceipt &receipt) {
                        return actions::messageReceipt(m_enrollment, receipt, *message, now());
                    }};
    }
    if (!path && answer) {
        if (const auto reply = attempt([&] { return actions::authenticateAnswer(m_enrollment, record, now()); })) {
            path = Path{reply->command, reply->fingerprint, [&answer, reply] { return answer(*reply); },
                        [this, reply](const CompanionPairedMessageReceipt &receipt) {
                            return actions::answerReceipt(m_enrollment, receipt, *reply, now());
                        }};
        }
    }
    if (!path && stop) {
        if (const auto halt = attempt([&] { return actions::authenticateStop(m_enrollment, record, now()); })) {
            path = Path{halt->command, halt->fingerprint, [&stop, halt] { return stop(*halt); },
                        [this, halt](const CompanionPairedMessageReceipt &receipt) {
                            return actions::stopReceipt(m_enrollment, receipt, *halt, now());
                        }};
        }
    }
    // Thread and council commands, switched-off kinds and anything that does
    // not authenticate: left for others, and not counted.
    if (!path)
        co_return false;

    if (listed) {
        if (!actions::issuedReceipt(m_enrollment, *listed, path->command, path->fingerprint, now()))
            co_return false;
        co_await transport->retireControl(record);
        co_return true;
    }
    const std::optional<CompanionPairedMessageReceipt> receipt = co_await path->run();
    alive(self);
    if (!receipt)
        co_return true;
    // A receipt that no longer fits the grant is not sent; the command stays
    // and runs again while it still authenticates.
    const auto sealed = attempt([&] { return path->seal(*receipt); });
    if (!sealed)
        co_return true;
    co_await transport->sendControl(*sealed);
    alive(self);
    co_await transport->retireControl(record);
    co_return true;
}

QCoro::Task<> CompanionHostPairingSession::publishQuestions(std::vector<CompanionPairedQuestion> questions)
{
    // The arguments are named apart from the co_await: see "g++ 12 and
    // coroutines" in docs/architecture.md.
    const std::function<QCoro::Task<>(const Device &)> perDevice = [this, &questions](const Device &device) {
        return publishQuestionsTo(device, questions);
    };
    std::vector<Scope> scopes{Scope::answer, Scope::approve};
    co_await eachDevice(std::move(scopes), perDevice);
}

QCoro::Task<> CompanionHostPairingSession::publishQuestionsTo(const Device &device,
                                                              const std::vector<CompanionPairedQuestion> &questions)
{
    const QPointer self(this);
    const auto transport = m_transport;
    const Uuid deviceID = device.grant.deviceID;
    const std::vector<CompanionControlRecord> listed = co_await transport->listControls(
        m_enrollment.registry().workspaceID(), CompanionControlKind::attention, deviceID);
    alive(self);

    const auto remembered = m_attention.find(deviceID);
    const std::map<json::Bytes, CompanionControlRecord> previous =
        remembered == m_attention.end() ? std::map<json::Bytes, CompanionControlRecord>{} : remembered->second;
    std::map<json::Bytes, CompanionControlRecord> next;
    int taken = 0;
    for (const CompanionPairedQuestion &question : questions) {
        if (taken == kQuestionsPerRound)
            break;
        if (!device.grant.scopes.contains(question.scope()))
            continue;
        const json::Bytes key = questionKey(question);
        const auto kept = previous.find(key);
        if (kept != previous.end() && kept->second.expiresAt.secondsSince(now()) > kQuestionRenewalSeconds
            && std::ranges::find(listed, kept->second) != listed.end()) {
            next.insert_or_assign(key, kept->second);
            ++taken;
            continue;
        }
        // One that can never be sealed takes no place among the eight.
        const std::optional<CompanionControlRecord> record = sealableQuestion(question, deviceID);
        if (!record)
            continue;
        co_await transport->sendControl(*record);
        alive(self);
        next.insert_or_assign(key, *record);
        ++taken;
    }
    std::set<Uuid> current;
    for (const auto &[key, record] : next)
        current.insert(record.id);
    m_attention.insert_or_assign(deviceID, std::move(next));
    for (const CompanionControlRecord &record : listed) {
        if (current.contains(record.id))
            continue;
        co_await transport->retireControl(record);
        alive(self);
    }
}

QCoro::Task<> CompanionHostPairingSession::eachDevice(std::vector<Scope> scopes,
                                                      std::function<QCoro::Task<>(const Device &)> perDevice)
{
    if (m_syncing)
        co_return;
    const QPointer self(this);
    const auto idle = pairing::busy(this, &CompanionHostPairingSession::setSyncing);
    co_await verifyAccount();
    for (const Device &device : devices()) {
        if (!scopes.empty() && std::ranges::none_of(scopes, [&](Scope s) { return device.grant.scopes.contains(s); }))
            continue;
        co_await perDevice(device);
        alive(self);
    }
}

template <class Request, class Reply> struct CompanionHostPairingSession::RequestRound
{
    int limit = 0;
    CompanionControlKind replyKind = CompanionControlKind::command;
    // The command's request of this kind; none when it is another round's or
    // does not verify now.
    std::function<std::optional<Request>(const CompanionControlRecord &)> read;
    // Whether a request is read again just before it is answered.
    bool readAgain = false;
    // Whether a listed reply proves the request answered.
    std::function<bool(const CompanionControlRecord &, const Request &)> issued;
    std::function<QCoro::Task<Reply>(Request)> handle;
    // The reply sealed for the device; none leaves the request unanswered.
    std::function<std::optional<CompanionControlRecord>(const Reply &, const Request &)> seal;
};

// The first of the device's commands, oldest first, that read as the round's
// requests are answered: a listed reply that proves the work done retires
// its request, any other request is handled, its reply sent, then retired.
template <class Request, class Reply>
QCoro::Task<> CompanionHostPairingSession::answerRequests(const Device &device,
                                                          const RequestRound<Request, Reply> &round)
{
    const QPointer self(this);
    const auto transport = m_transport;
    const Uuid deviceID = device.grant.deviceID;
    std::vector<CompanionControlRecord> commands = co_await transport->listControls(
        m_enrollment.registry().workspaceID(), CompanionControlKind::command, deviceID);
    alive(self);
    pairing::oldestFirst(commands);
    std::vector<std::pair<CompanionControlRecord, Request>> taken;
    for (const CompanionControlRecord &record : commands) {
        if (taken.size() == static_cast<std::size_t>(round.limit))
            break;
        if (std::optional<Request> request = round.read(record))
            taken.emplace_back(record, std::move(*request));
    }
    if (taken.empty())
        co_return;
    const std::vector<CompanionControlRecord> replies =
        co_await transport->listControls(m_enrollment.registry().workspaceID(), round.replyKind, deviceID);
    alive(self);
    for (const auto &[record, read] : taken) {
        const std::optional<Request> request = round.readAgain ? round.read(record) : std::optional<Request>(read);
        if (!request)
            continue;
        if (const CompanionControlRecord *listed = pairing::withId(replies, record.id)) {
            if (round.issued(*listed, *request)) {
                co_await transport->retireControl(record);
                alive(self);
            }
            continue;
        }
        const Reply reply = co_await round.handle(*request);
        alive(self);
        const std::optional<CompanionControlRecord> sealed = round.seal(reply, *request);
        if (!sealed)
            continue;
        co_await transport->sendControl(*sealed);
        alive(self);
        co_await transport->retireControl(record);
        alive(self);
    }
}

// Each device whose grant holds `scope`, one after another, through the
// round.
template <class Request, class Reply>
QCoro::Task<> CompanionHostPairingSession::receiveRequests(Scope scope, RequestRound<Request, Reply> round)
{
    // The arguments are named apart from the co_await: see "g++ 12 and
    // coroutines" in docs/architecture.md.
    const std::function<QCoro::Task<>(const Device &)> perDevice = [this, &round](const Device &device) {
        return answerRequests(device, round);
    };
    std::vector<Scope> scopes{scope};
    co_await eachDevice(std::move(scopes), perDevice);
}

QCoro::Task<> CompanionHostPairingSession::receiveThreadRequests(ThreadHandler handler)
{
    return receiveRequests(Scope::readThread, threadRound(std::move(handler)));
}

CompanionHostPairingSession::RequestRound<CompanionAuthenticatedThreadRequest, CompanionTaskThreadPage>
CompanionHostPairingSession::threadRound(ThreadHandler handler)
{
    using Request = CompanionAuthenticatedThreadRequest;
    return {
        .limit = kThreadReadsPerRound,
        .replyKind = CompanionControlKind::threadPage,
        // Watches are served nearby only; other operations are other rounds'.
        .read = [this](const CompanionControlRecord &record) -> std::optional<Request> {
            auto request = attempt([&] { return actions::authenticateThreadRequest(m_enrollment, record, now()); });
            if (request && request->watchesForChanges())
                return std::nullopt;
            return request;
        },
        .readAgain = false,
        .issued =
            [this](const CompanionControlRecord &reply, const Request &request) {
                return actions::issuedThreadPage(m_enrollment, reply, request, now());
            },
        .handle = std::move(handler),
        // A page that cannot be sealed is skipped; the request is offered
        // again while it lives.
        .seal =
            [this](const CompanionTaskThreadPage &page, const Request &request) {
                return attempt([&] { return actions::sealThreadPage(m_enrollment, page, request, now()); });
            },
    };
}

QCoro::Task<> CompanionHostPairingSession::receiveCouncilRequests(CouncilHandler handler)
{
    return receiveRequests(Scope::council, councilRound(std::move(handler)));
}

CompanionHostPairingSession::RequestRound<CompanionAuthenticatedCouncilRequest, CompanionCouncilReply>
CompanionHostPairingSession::councilRound(CouncilHandler handler)
{
    using Request = CompanionAuthenticatedCouncilRequest;
    return {
        .limit = kCouncilRequestsPerRound,
        .replyKind = CompanionControlKind::councilReply,
        .read =
            [this](const CompanionControlRecord &record) {
                return attempt([&] { return actions::authenticateCouncilRequest(m_enrollment, record, now()); });
            },
        // Earlier requests' work may have outlived this one, or its device.
        .readAgain = true,
        .issued =
            [this](const CompanionControlRecord &reply, const Request &request) {
                return actions::issuedCouncilReply(m_enrollment, reply, request, now());
            },
        .handle = std::move(handler),
        .seal = [this](const CompanionCouncilReply &reply,
                       const Request &request) { return std::optional(sealedCouncilReply(reply, request)); },
    };
}

} // namespace pairwell
