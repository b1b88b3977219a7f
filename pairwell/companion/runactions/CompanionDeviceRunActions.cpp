#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/runactions/RunActionRecords.h"
#include "pairwell/markdown/MarkdownText.h"

namespace pairwell::CompanionDeviceRunActions {

namespace {

using Code = CompanionAuthorizationError::Code;
using Scope = CompanionCommandScope;
using Purpose = CompanionSecureFrame::Purpose;
using Kind = CompanionControlKind;
using Command = CompanionCommand;
using namespace runactions;

struct Prepared
{
    Command command;
    CompanionControlRecord record;
    json::Bytes fingerprint;
};

CompanionCommandTarget targetOf(const Command &command)
{
    return {.taskID = command.taskID,
            .runID = command.runID,
            .taskRevision = command.expectedTaskRevision,
            .requestID = std::nullopt,
            .requestDigest = std::nullopt};
}

Command commandOf(const CompanionGrant &grant, std::string taskID, std::string runID, std::int64_t revision,
                  Command::Operation operation, double lifetime, CompanionDate now)
{
    return {.version = Command::kVersion,
            .id = Uuid::generate(),
            .workspaceID = grant.workspaceID,
            .deviceID = grant.deviceID,
            .generation = grant.generation,
            .taskID = std::move(taskID),
            .runID = std::move(runID),
            .expectedTaskRevision = revision,
            .expiresAt = now.addingSeconds(lifetime),
            .operation = std::move(operation)};
}

// Tests the command as the computer will, signs it, authenticates it against
// the device's own grant as the computer would, and seals it in its record.
Prepared prepare(const CompanionPairedDevice &device, Command command, const CompanionCommandTarget &target,
                 CompanionDate now)
{
    const CompanionGrant &grant = device.grant();
    CompanionCommandAuthorization::validateCurrent(command, target, now);
    const SignedCompanionCommand signedCommand = device.sign(command);
    const crypto::SecretBytes key = device.key();
    json::Bytes fingerprint =
        CompanionCommandAuthorization::authenticate(signedCommand, grant, grant.workspaceID, grant.accountID);
    const auto frame = CompanionSecureFrame::seal(signedCommand, command.id, Purpose::command, grant, key.view());
    CompanionControlRecord record = recordOf(frame, Kind::command, grant, now, command.expiresAt);
    record.validate(now);
    return {.command = std::move(command), .record = std::move(record), .fingerprint = std::move(fingerprint)};
}

void requireSupported(const CompanionPairedDevice &device, Scope scope)
{
    require(device.allows(scope), Code::scopeDenied);
}

// Steps shared by the reply readers once their gate passed: the record of
// the reply kind under the kept command's id, for this device, opened.
template <class Signed>
Signed openReply(const CompanionPairedDevice &device, const CompanionControlRecord &record, const Uuid &keptID,
                 Kind kind, Purpose purpose, CompanionDate now)
{
    const CompanionGrant &grant = device.grant();
    const crypto::SecretBytes key = device.key();
    record.validate(now);
    require(record.kind == kind && record.id == keptID && record.workspaceID == grant.workspaceID
                && record.deviceID == grant.deviceID,
            Code::invalidPayload);
    const CompanionSecureFrame frame = frameOf(record);
    require(frame.id == keptID, Code::invalidPayload);
    return frame.open<Signed>(purpose, grant, key.view());
}

// A key the platform refuses verifies nothing, so it reads as a bad signature.
void requireHostSignature(const CompanionPairedDevice &device, const json::Bytes &signedBytes,
                          const json::Bytes &signature)
{
    const auto &hostKey = device.hostPublicKey();
    require(hostKey && crypto::ed25519Verify(*hostKey, signedBytes, signature), Code::invalidSignature);
}

// A page or council reply must name the kept request and fingerprint, and
// expire with its record.
template <class Payload>
void requireTies(const Payload &payload, const CompanionControlRecord &record, const Uuid &keptID,
                 const json::Bytes &fingerprint)
{
    require(payload.requestID == keptID && payload.fingerprint == fingerprint && payload.expiresAt == record.expiresAt,
            Code::invalidSignature);
}

CompanionPairedMessageReceipt readReceipt(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                          const Uuid &keptID, const json::Bytes &fingerprint, CompanionDate now)
{
    const auto signedReceipt =
        openReply<SignedCompanionMessageReceipt>(device, record, keptID, Kind::receipt, Purpose::receipt, now);
    const CompanionPairedMessageReceipt &receipt = signedReceipt.receipt;
    require(receipt.commandID == keptID && receipt.fingerprint == fingerprint, Code::invalidPayload);
    requireHostSignature(device, receipt.payload(), signedReceipt.signature);
    return receipt;
}

// Message and answer receipts need no scope; without the computer's key
// none can be verified.
template <class Kept>
CompanionPairedMessageReceipt readUngatedReceipt(const CompanionPairedDevice &device,
                                                 const CompanionControlRecord &record, const Kept &kept,
                                                 CompanionDate now)
{
    require(device.hostPublicKey().has_value(), Code::invalidPayload);
    return readReceipt(device, record, kept.id(), kept.fingerprint, now);
}

// A thread page or council reply (`Signed`) to the kept request, verified.
template <class Signed, class Request>
Signed readAnswer(const CompanionPairedDevice &device, const CompanionControlRecord &record, const Request &request,
                  Scope scope, Kind kind, Purpose purpose, CompanionDate now)
{
    requireSupported(device, scope);
    const auto signedValue = openReply<Signed>(device, record, request.id(), kind, purpose, now);
    requireTies(signedValue.payload, record, request.id(), request.fingerprint);
    requireHostSignature(device, Signed::bytes(signedValue.payload), signedValue.signature);
    return signedValue;
}

} // namespace

CompanionPairedMessage prepareMessage(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                      std::int64_t taskRevision, std::string_view text, CompanionDate now)
{
    requireSupported(device, Scope::message);
    std::string trimmed(mdtext::trimWhitespaceAndNewlines(text));
    Command command = commandOf(device.grant(), std::move(taskID), std::move(runID), taskRevision,
                                Command::Message{.text = trimmed}, kMessageLifetime, now);
    const CompanionCommandTarget target = targetOf(command);
    auto prepared = prepare(device, std::move(command), target, now);
    return {.taskID = prepared.command.taskID,
            .text = std::move(trimmed),
            .generation = device.grant().generation,
            .record = std::move(prepared.record),
            .fingerprint = std::move(prepared.fingerprint)};
}

CompanionPairedStop prepareStop(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                std::int64_t revision, CompanionDate now)
{
    requireSupported(device, Scope::stop);
    Command command = commandOf(device.grant(), std::move(taskID), std::move(runID), revision, Command::Stop{},
                                kStopLifetime, now);
    const CompanionCommandTarget target = targetOf(command);
    auto prepared = prepare(device, std::move(command), target, now);
    return {.taskID = prepared.command.taskID,
            .runID = prepared.command.runID,
            .generation = device.grant().generation,
            .record = std::move(prepared.record),
            .fingerprint = std::move(prepared.fingerprint)};
}

CompanionPairedAnswer prepareAnswer(const CompanionPairedDevice &device, const CompanionPairedQuestion &question,
                                    const std::map<std::string, std::vector<std::string>> &choices,
                                    std::optional<bool> allow, CompanionDate now)
{
    requireSupported(device, question.scope());
    question.validate();
    const bool fits = question.permission ? allow.has_value() && choices.empty()
                                          : !allow.has_value() && question.canAnswer(choices);
    require(fits, Code::invalidPayload);

    Command command = commandOf(device.grant(), question.taskID, question.runID, question.taskRevision,
                                Command::Answer{.reply = {.requestID = question.requestID,
                                                          .requestDigest = question.requestDigest,
                                                          .choices = choices,
                                                          .allow = allow}},
                                allow ? kDecisionLifetime : kAnswerLifetime, now);
    CompanionCommandTarget target = targetOf(command);
    target.requestID = question.requestID;
    target.requestDigest = question.requestDigest;
    auto prepared = prepare(device, std::move(command), target, now);
    return {.taskID = question.taskID,
            .runID = question.runID,
            .taskRevision = question.taskRevision,
            .requestDigest = question.requestDigest,
            .generation = device.grant().generation,
            .permission = allow,
            .record = std::move(prepared.record),
            .fingerprint = std::move(prepared.fingerprint)};
}

CompanionPairedCouncilRequest prepareCouncilRequest(const CompanionPairedDevice &device, std::string taskID,
                                                    std::string runID, std::int64_t revision,
                                                    CompanionCouncilCommand intent, CompanionDate now)
{
    requireSupported(device, Scope::council);
    const auto action = intent.action;
    Command command = commandOf(device.grant(), std::move(taskID), std::move(runID), revision,
                                Command::Council{.request = std::move(intent)}, kRequestLifetime, now);
    const CompanionCommandTarget target = targetOf(command);
    auto prepared = prepare(device, std::move(command), target, now);
    return {.taskID = prepared.command.taskID,
            .runID = prepared.command.runID,
            .action = action,
            .generation = device.grant().generation,
            .record = std::move(prepared.record),
            .fingerprint = std::move(prepared.fingerprint)};
}

CompanionTaskThreadRequest prepareThread(const CompanionPairedDevice &device, std::string taskID, std::string runID,
                                         std::int64_t revision, ThreadOperation operation, CompanionDate now)
{
    requireSupported(device, Scope::readThread);
    std::optional<std::string> before;
    if (const auto *read = std::get_if<Command::ReadThread>(&operation))
        before = read->before;
    Command command =
        commandOf(device.grant(), std::move(taskID), std::move(runID), revision,
                  std::visit([](auto op) -> Command::Operation { return op; }, std::move(operation)),
                  kRequestLifetime, now);
    const CompanionCommandTarget target = targetOf(command);
    auto prepared = prepare(device, std::move(command), target, now);
    return {.taskID = prepared.command.taskID,
            .runID = prepared.command.runID,
            .before = std::move(before),
            .generation = device.grant().generation,
            .record = std::move(prepared.record),
            .fingerprint = std::move(prepared.fingerprint)};
}

CompanionTaskThreadRequest prepareThreadRequest(const CompanionPairedDevice &device, std::string taskID,
                                                std::string runID, std::int64_t revision,
                                                std::optional<std::string> before, CompanionDate now)
{
    return prepareThread(device, std::move(taskID), std::move(runID), revision,
                         Command::ReadThread{.before = std::move(before)}, now);
}

CompanionPairedQuestion openQuestion(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                     CompanionDate now)
{
    const CompanionGrant &grant = device.grant();
    record.validate(now);
    require((device.allows(Scope::answer) || device.allows(Scope::approve)) && record.kind == Kind::attention
                && record.workspaceID == grant.workspaceID && record.deviceID == grant.deviceID,
            Code::scopeDenied);
    const CompanionSecureFrame frame = frameOf(record);
    require(frame.id == record.id, Code::invalidPayload);
    const crypto::SecretBytes key = device.key();
    const auto signedQuestion = frame.open<SignedCompanionQuestion>(Purpose::attention, grant, key.view());
    const auto &payload = signedQuestion.payload;
    require(payload.id == record.id && payload.expiresAt == record.expiresAt, Code::invalidSignature);
    requireHostSignature(device, SignedCompanionQuestion::bytes(payload), signedQuestion.signature);
    payload.question.validate();
    require(grant.scopes.contains(payload.question.scope()), Code::scopeDenied);
    return payload.question;
}

CompanionTaskThreadPage readThreadPage(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                       const CompanionTaskThreadRequest &request, CompanionDate now)
{
    return readAnswer<SignedCompanionThreadPage>(device, record, request, Scope::readThread, Kind::threadPage,
                                                 Purpose::threadPage, now)
        .payload.page;
}

CompanionCouncilReply readCouncilReply(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                       const CompanionPairedCouncilRequest &request, CompanionDate now)
{
    CompanionCouncilReply reply = readAnswer<SignedCompanionCouncilReply>(device, record, request, Scope::council,
                                                                          Kind::councilReply, Purpose::councilReply, now)
                                      .payload.reply;
    require(reply.taskID == request.taskID && reply.runID == request.runID && reply.action == request.action,
            Code::invalidPayload);
    return reply;
}

CompanionPairedMessageReceipt readMessageReceipt(const CompanionPairedDevice &device,
                                                 const CompanionControlRecord &record,
                                                 const CompanionPairedMessage &message, CompanionDate now)
{
    return readUngatedReceipt(device, record, message, now);
}

CompanionPairedMessageReceipt readAnswerReceipt(const CompanionPairedDevice &device,
                                                const CompanionControlRecord &record,
                                                const CompanionPairedAnswer &answer, CompanionDate now)
{
    return readUngatedReceipt(device, record, answer, now);
}

CompanionPairedMessageReceipt readStopReceipt(const CompanionPairedDevice &device, const CompanionControlRecord &record,
                                              const CompanionPairedStop &stop, CompanionDate now)
{
    requireSupported(device, Scope::stop);
    return readReceipt(device, record, stop.id(), stop.fingerprint, now);
}

} // namespace pairwell::CompanionDeviceRunActions
