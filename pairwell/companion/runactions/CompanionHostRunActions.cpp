#include "pairwell/companion/runactions/CompanionHostRunActions.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/runactions/RunActionRecords.h"

namespace pairwell::CompanionHostRunActions {

namespace {

using Code = CompanionAuthorizationError::Code;
using Purpose = CompanionSecureFrame::Purpose;
using Kind = CompanionControlKind;
using Command = CompanionCommand;
using namespace runactions;

struct Authenticated
{
    Command command;
    json::Bytes fingerprint;
};

Authenticated authenticateCommand(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                                  CompanionDate now)
{
    const CompanionDeviceRegistry &registry = host.registry();
    record.validate(now);
    require(record.kind == Kind::command && record.workspaceID == registry.workspaceID(), Code::wrongWorkspace);
    const auto credentials = host.credentials(record.deviceID);
    const CompanionSecureFrame frame = frameOf(record);
    const auto signedCommand =
        frame.open<SignedCompanionCommand>(Purpose::command, credentials.grant, credentials.trafficKey.view());
    const Command &command = signedCommand.command;
    require(frame.id == record.id && command.id == record.id && command.expiresAt == record.expiresAt,
            Code::invalidPayload);
    json::Bytes fingerprint = CompanionCommandAuthorization::authenticate(signedCommand, credentials.grant,
                                                                           registry.workspaceID(), registry.accountID());
    return {.command = command, .fingerprint = std::move(fingerprint)};
}

// Whether the command still holds now, judged against its own task, run and
// revision: what is left is its expiry and its content.
void requireCurrent(const Command &command, CompanionDate now)
{
    CompanionCommandAuthorization::validateCurrent(command,
                                                   {.taskID = command.taskID,
                                                    .runID = command.runID,
                                                    .taskRevision = command.expectedTaskRevision,
                                                    .requestID = std::nullopt,
                                                    .requestDigest = std::nullopt},
                                                   now);
}

template <class Operation> const Operation &operationOf(const Command &command)
{
    const auto *operation = std::get_if<Operation>(&command.operation);
    require(operation != nullptr, Code::invalidPayload);
    return *operation;
}

// The signed value sealed for the command's device in a reply record under
// the command's id.
template <class Signed>
CompanionControlRecord sealReply(const Signed &signedValue, const Command &command,
                                 const CompanionHostEnrollment::Credentials &credentials, Purpose purpose, Kind kind,
                                 CompanionDate now, CompanionDate expiresAt)
{
    const auto frame =
        CompanionSecureFrame::seal(signedValue, command.id, purpose, credentials.grant, credentials.trafficKey.view());
    return recordOf(frame, kind, credentials.grant, now, expiresAt);
}

CompanionControlRecord sealReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                   const Command &command, const json::Bytes &fingerprint, CompanionDate now)
{
    const auto credentials = host.credentials(command.deviceID);
    require(command.generation == credentials.grant.generation && receipt.commandID == command.id
                && receipt.fingerprint == fingerprint,
            Code::staleRequest);
    const auto key = host.hostKey();
    const json::Bytes signedBytes = receipt.payload();
    const SignedCompanionMessageReceipt signedReceipt{.receipt = receipt,
                                                      .signature = signatureOf(key, signedBytes)};
    return sealReply(signedReceipt, command, credentials, Purpose::receipt, Kind::receipt, now,
                     now.addingSeconds(kReceiptLifetime));
}

// A page or council reply may go only to the generation that asked, and only
// while the grant still holds the scope.
CompanionHostEnrollment::Credentials replyCredentials(const CompanionHostEnrollment &host, const Command &command,
                                                      CompanionCommandScope scope)
{
    auto credentials = host.credentials(command.deviceID);
    require(command.generation == credentials.grant.generation && credentials.grant.scopes.contains(scope),
            Code::revokedDevice);
    return credentials;
}

// What every issued check asks first: a live record of the reply kind under
// the command's id, for the device's current grant, that opens. Throws on any
// mismatch; the callers turn every failure into false.
template <class Signed>
Signed openIssued(const CompanionHostEnrollment &host, const CompanionControlRecord &record, const Command &command,
                  Kind kind, Purpose purpose, CompanionDate now)
{
    const auto credentials = host.credentials(command.deviceID);
    record.validate(now);
    require(record.kind == kind && record.id == command.id && record.workspaceID == credentials.grant.workspaceID
                && record.deviceID == credentials.grant.deviceID,
            Code::invalidPayload);
    const CompanionSecureFrame frame = frameOf(record);
    require(frame.id == command.id, Code::invalidPayload);
    return frame.open<Signed>(purpose, credentials.grant, credentials.trafficKey.view());
}

bool verifiedByHost(const CompanionHostEnrollment &host, const json::Bytes &signedBytes, const json::Bytes &signature)
{
    return crypto::ed25519Verify(host.hostKey().publicKey(), signedBytes, signature);
}

template <class F> bool holds(F &&check)
{
    try {
        return check();
    } catch (const Error &) {
        return false;
    }
}

// A thread page or council reply (`Signed`): checked against the request,
// bound to it, signed and sealed under the command's id for 600 s.
template <class Signed, class Content, class Request>
CompanionControlRecord sealAnswer(const CompanionHostEnrollment &host, const Content &content, const Request &request,
                                  CompanionCommandScope scope, Purpose purpose, Kind kind, CompanionDate now)
{
    const auto credentials = replyCredentials(host, request.command, scope);
    const auto key = host.hostKey();
    const CompanionDate expiresAt = now.addingSeconds(kReplyLifetime);
    content.validate(request.command);
    // requestID, fingerprint, expiresAt and the page or reply, in that order.
    const typename Signed::Payload payload{request.command.id, request.fingerprint, expiresAt, content};
    const Signed signedValue{.payload = payload, .signature = signatureOf(key, Signed::bytes(payload))};
    return sealReply(signedValue, request.command, credentials, purpose, kind, now, expiresAt);
}

template <class Signed, class Request>
bool issuedAnswer(const CompanionHostEnrollment &host, const CompanionControlRecord &record, const Request &request,
                  Kind kind, Purpose purpose, CompanionDate now)
{
    return holds([&] {
        const auto signedValue = openIssued<Signed>(host, record, request.command, kind, purpose, now);
        const auto &payload = signedValue.payload;
        return payload.requestID == request.command.id && payload.fingerprint == request.fingerprint
               && payload.expiresAt == record.expiresAt
               && verifiedByHost(host, Signed::bytes(payload), signedValue.signature);
    });
}

} // namespace

CompanionAuthenticatedMessage authenticateMessage(const CompanionHostEnrollment &host,
                                                  const CompanionControlRecord &record, CompanionDate now)
{
    auto [command, fingerprint] = authenticateCommand(host, record, now);
    std::string text = operationOf<Command::Message>(command).text;
    return {.command = std::move(command), .text = std::move(text), .fingerprint = std::move(fingerprint)};
}

CompanionAuthenticatedAnswer authenticateAnswer(const CompanionHostEnrollment &host,
                                                const CompanionControlRecord &record, CompanionDate now)
{
    auto [command, fingerprint] = authenticateCommand(host, record, now);
    Command::Reply reply = operationOf<Command::Answer>(command).reply;
    return {.command = std::move(command), .answer = std::move(reply), .fingerprint = std::move(fingerprint)};
}

CompanionAuthenticatedStop authenticateStop(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                                            CompanionDate now)
{
    auto [command, fingerprint] = authenticateCommand(host, record, now);
    (void)operationOf<Command::Stop>(command);
    require(command.expiresAt.secondsSince(now) <= kLongestStop, Code::invalidPayload);
    requireCurrent(command, now);
    return {.command = std::move(command), .fingerprint = std::move(fingerprint)};
}

CompanionAuthenticatedThreadRequest authenticateThreadRequest(const CompanionHostEnrollment &host,
                                                              const CompanionControlRecord &record, CompanionDate now)
{
    auto [command, fingerprint] = authenticateCommand(host, record, now);
    std::optional<std::string> before;
    if (const auto *read = std::get_if<Command::ReadThread>(&command.operation))
        before = read->before;
    else
        (void)operationOf<Command::WatchThread>(command);
    requireCurrent(command, now);
    return {.command = std::move(command), .before = std::move(before), .fingerprint = std::move(fingerprint)};
}

CompanionAuthenticatedCouncilRequest authenticateCouncilRequest(const CompanionHostEnrollment &host,
                                                                const CompanionControlRecord &record,
                                                                CompanionDate now)
{
    auto [command, fingerprint] = authenticateCommand(host, record, now);
    CompanionCouncilCommand intent = operationOf<Command::Council>(command).request;
    requireCurrent(command, now);
    return {.command = std::move(command), .intent = std::move(intent), .fingerprint = std::move(fingerprint)};
}

CompanionControlRecord messageReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                      const CompanionAuthenticatedMessage &message, CompanionDate now)
{
    return sealReceipt(host, receipt, message.command, message.fingerprint, now);
}

CompanionControlRecord answerReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                     const CompanionAuthenticatedAnswer &answer, CompanionDate now)
{
    return sealReceipt(host, receipt, answer.command, answer.fingerprint, now);
}

CompanionControlRecord stopReceipt(const CompanionHostEnrollment &host, const CompanionPairedMessageReceipt &receipt,
                                   const CompanionAuthenticatedStop &stop, CompanionDate now)
{
    return sealReceipt(host, receipt, stop.command, stop.fingerprint, now);
}

CompanionControlRecord sealThreadPage(const CompanionHostEnrollment &host, const CompanionTaskThreadPage &page,
                                      const CompanionAuthenticatedThreadRequest &request, CompanionDate now)
{
    return sealAnswer<SignedCompanionThreadPage>(host, page, request, CompanionCommandScope::readThread,
                                                 Purpose::threadPage, Kind::threadPage, now);
}

CompanionControlRecord sealCouncilReply(const CompanionHostEnrollment &host, const CompanionCouncilReply &reply,
                                        const CompanionAuthenticatedCouncilRequest &request, CompanionDate now)
{
    return sealAnswer<SignedCompanionCouncilReply>(host, reply, request, CompanionCommandScope::council,
                                                   Purpose::councilReply, Kind::councilReply, now);
}

CompanionControlRecord sealQuestion(const CompanionHostEnrollment &host, const CompanionPairedQuestion &question,
                                    const Uuid &deviceID, CompanionDate now)
{
    const auto credentials = host.credentials(deviceID);
    require(credentials.grant.scopes.contains(question.scope()), Code::scopeDenied);
    const auto key = host.hostKey();
    const SignedCompanionQuestion::Payload payload{
        .id = Uuid::generate(), .expiresAt = now.addingSeconds(kReplyLifetime), .question = question};
    question.validate();
    const SignedCompanionQuestion signedQuestion{
        .payload = payload, .signature = signatureOf(key, SignedCompanionQuestion::bytes(payload))};
    const auto frame = CompanionSecureFrame::seal(signedQuestion, payload.id, Purpose::attention, credentials.grant,
                                                  credentials.trafficKey.view());
    return recordOf(frame, Kind::attention, credentials.grant, now, payload.expiresAt);
}

bool issuedReceipt(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                   const CompanionCommand &command, const json::Bytes &fingerprint, CompanionDate now)
{
    return holds([&] {
        const auto signedReceipt =
            openIssued<SignedCompanionMessageReceipt>(host, record, command, Kind::receipt, Purpose::receipt, now);
        const auto &receipt = signedReceipt.receipt;
        return receipt.commandID == command.id && receipt.fingerprint == fingerprint
               && verifiedByHost(host, receipt.payload(), signedReceipt.signature);
    });
}

bool issuedThreadPage(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                      const CompanionAuthenticatedThreadRequest &request, CompanionDate now)
{
    return issuedAnswer<SignedCompanionThreadPage>(host, record, request, Kind::threadPage, Purpose::threadPage, now);
}

bool issuedCouncilReply(const CompanionHostEnrollment &host, const CompanionControlRecord &record,
                        const CompanionAuthenticatedCouncilRequest &request, CompanionDate now)
{
    return issuedAnswer<SignedCompanionCouncilReply>(host, record, request, Kind::councilReply, Purpose::councilReply,
                                                     now);
}

} // namespace pairwell::CompanionHostRunActions
