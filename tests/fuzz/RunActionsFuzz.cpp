// The run actions of a paired phone: the records the workspace service, the
// relay or the other end hands over (council replies, questions, receipts,
// signed replies, the phone's kept commands), each decoded, checked and
// rebuilt into its signed bytes; the bytes as a command record's body and as
// each reply record's body; and the decoded values signed and sealed here with
// the fixture's keys, so that every check after the frame and the signature
// runs. What the computer seals, the phone must read back unchanged.
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"
#include "tests/fuzz/CompanionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

namespace Host = CompanionHostRunActions;
namespace Phone = CompanionDeviceRunActions;
using Purpose = CompanionSecureFrame::Purpose;
using Kind = CompanionControlKind;

const Uuid kRecordId = *Uuid::parse("C0FFEE00-1234-4ABC-8DEF-0123456789AB");

template <class F> void expectingRefusal(F &&f)
{
    try {
        f();
    } catch (const pairwell::Error &) {
    }
}

const crypto::Ed25519PrivateKey &hostKey()
{
    static const crypto::Ed25519PrivateKey key(json::Bytes(32, 0x6b));
    return key;
}

// The computer's state for the fixture's device, and the device's own.
const CompanionHostEnrollment &host()
{
    static const CompanionHostEnrollment enrollment = [] {
        const json::Value stored = {
            {"signingKey", json::base64Encode(hostKey().seed().bytes())},
            {"registry",
             {{"workspaceID", kWorkspace.text()},
              {"accountID", kAccount},
              {"devices", json::Value::array({json::Value{{"name", "phone"}, {"grant", encode(fixedGrant())}}})},
              {"usedInvitations", json::Value::object()}}},
            {"deviceTrafficKeys", {{kDevice.text(), json::base64Encode(trafficKey())}}},
            {"pendingResponses", json::Value::array()}};
        return json::decodeAs<CompanionHostEnrollment>(stored);
    }();
    return enrollment;
}

const CompanionPairedDevice &device()
{
    static const CompanionPairedDevice paired(fixedGrant(), deviceKey().seed(), crypto::SecretBytes(trafficKey()),
                                              json::Bytes(hostKey().publicKey().begin(), hostKey().publicKey().end()));
    return paired;
}

CompanionControlRecord recordOf(Kind kind, json::Bytes body, CompanionDate expiresAt = kNow.addingSeconds(300),
                                const Uuid &id = kRecordId)
{
    return {.id = id,
            .workspaceID = kWorkspace,
            .deviceID = kDevice,
            .kind = kind,
            .createdAt = kNow,
            .expiresAt = expiresAt,
            .body = std::move(body)};
}

json::Bytes fingerprint()
{
    return json::Bytes(32, 0xF1);
}

CompanionCommand commandFor(const CompanionCouncilReply &reply)
{
    return {.id = kRecordId,
            .workspaceID = kWorkspace,
            .deviceID = kDevice,
            .generation = 1,
            .taskID = reply.taskID,
            .runID = reply.runID,
            .expectedTaskRevision = 1,
            .expiresAt = kNow.addingSeconds(300),
            .operation = CompanionCommand::Council{{.action = reply.action,
                                                    .draft = std::nullopt,
                                                    .fingerprint = std::nullopt,
                                                    .adviser = std::nullopt,
                                                    .attempt = std::nullopt}}};
}

// A signed payload read back from its frame form ("/" escaped) must rebuild
// the very bytes that were signed, or no signature would ever verify.
template <class Payload, class Bytes> void signsTheSameBack(const Payload &payload, Bytes bytesOf, std::string_view name)
{
    json::Bytes signedBytes;
    try {
        signedBytes = bytesOf(payload);
    } catch (const pairwell::Error &) {
        return;
    }
    const auto back = json::decodeAs<Payload>(json::parse(json::write(encode(payload))));
    if (bytesOf(back) != signedBytes)
        fault(name, "a decoded payload signs other bytes than it was signed as");
}

void councilReply(const json::Value &value)
{
    const auto reply = decodeChecked<CompanionCouncilReply>(value, "council reply");
    if (!reply)
        return;
    const CompanionCommand command = commandFor(*reply);
    expectingRefusal([&] { reply->validate(command); });
    if (reply->run && reply->run->recommendation)
        (void)CompanionCouncilReply::recommendationText(*reply->run->recommendation);
    const SignedCompanionCouncilReply::Payload payload{
        .requestID = kRecordId, .fingerprint = fingerprint(), .expiresAt = kNow, .reply = *reply};
    signsTheSameBack(payload, &SignedCompanionCouncilReply::bytes, "council reply");

    // Sealed by the computer as the answer to a request, read by the phone.
    const CompanionAuthenticatedCouncilRequest request{
        .command = command, .intent = std::get<CompanionCommand::Council>(command.operation).request,
        .fingerprint = fingerprint()};
    std::optional<CompanionControlRecord> sealed;
    expectingRefusal([&] { sealed = Host::sealCouncilReply(host(), *reply, request, kNow); });
    if (!sealed)
        return;
    const CompanionPairedCouncilRequest kept{.taskID = reply->taskID,
                                             .runID = reply->runID,
                                             .action = reply->action,
                                             .generation = 1,
                                             .record = recordOf(Kind::command, {'{', '}'}),
                                             .fingerprint = fingerprint()};
    if (!Host::issuedCouncilReply(host(), *sealed, request, kNow)
        || !(Phone::readCouncilReply(device(), *sealed, kept, kNow) == *reply))
        fault("council reply", "a sealed reply does not read back");
}

void question(const json::Value &value)
{
    const auto question = decodeChecked<CompanionPairedQuestion>(value, "question");
    if (!question)
        return;
    expectingRefusal([&] { question->validate(); });
    std::map<std::string, std::vector<std::string>> first;
    for (const auto &q : question->questions)
        if (!q.choices.empty())
            first[q.id] = {q.choices.front().id};
    (void)question->canAnswer(first);
    (void)question->canAnswer({});
    signsTheSameBack(SignedCompanionQuestion::Payload{.id = kRecordId, .expiresAt = kNow, .question = *question},
                     &SignedCompanionQuestion::bytes, "question");

    std::optional<CompanionControlRecord> sealed;
    expectingRefusal([&] { sealed = Host::sealQuestion(host(), *question, kDevice, kNow); });
    if (!sealed)
        return;
    if (!(Phone::openQuestion(device(), *sealed, kNow) == *question))
        fault("question", "a sealed question does not open to itself");
    expectingRefusal([&] { Phone::prepareAnswer(device(), *question, first, std::nullopt, kNow); });
    expectingRefusal([&] { Phone::prepareAnswer(device(), *question, {}, true, kNow); });
}

void receipt(const json::Value &value)
{
    const auto receipt = decodeChecked<CompanionPairedMessageReceipt>(value, "receipt");
    if (!receipt)
        return;
    signsTheSameBack(*receipt, [](const auto &r) { return r.payload(); }, "receipt");
    CompanionCommand command = commandFor(CompanionCouncilReply{});
    command.id = receipt->commandID;
    command.operation = CompanionCommand::Message{"m"};
    const CompanionAuthenticatedMessage taken{.command = command, .text = "m", .fingerprint = receipt->fingerprint};
    std::optional<CompanionControlRecord> sealed;
    expectingRefusal([&] { sealed = Host::messageReceipt(host(), *receipt, taken, kNow); });
    if (!sealed)
        return;
    const CompanionPairedMessage kept{.taskID = command.taskID,
                                      .text = "m",
                                      .generation = 1,
                                      .record = recordOf(Kind::command, {'{', '}'}, kNow, receipt->commandID),
                                      .fingerprint = receipt->fingerprint};
    if (!Host::issuedReceipt(host(), *sealed, command, receipt->fingerprint, kNow)
        || !(Phone::readMessageReceipt(device(), *sealed, kept, kNow) == *receipt))
        fault("receipt", "a sealed receipt does not read back");
}

void signedRecords(const json::Value &value)
{
    if (const auto reply = decodeChecked<SignedCompanionCouncilReply>(value, "signed council reply"))
        signsTheSameBack(reply->payload, &SignedCompanionCouncilReply::bytes, "signed council reply");
    if (const auto question = decodeChecked<SignedCompanionQuestion>(value, "signed question"))
        signsTheSameBack(question->payload, &SignedCompanionQuestion::bytes, "signed question");
    decodeChecked<SignedCompanionMessageReceipt>(value, "signed receipt");
    decodeChecked<CompanionPairedMessage>(value, "paired message");
    decodeChecked<CompanionPairedStop>(value, "paired stop");
    decodeChecked<CompanionPairedCouncilRequest>(value, "paired council request");
    decodeChecked<CompanionPairedAnswer>(value, "paired answer");
}

void authenticateAll(const CompanionControlRecord &record)
{
    expectingRefusal([&] { Host::authenticateMessage(host(), record, kNow); });
    expectingRefusal([&] { Host::authenticateAnswer(host(), record, kNow); });
    expectingRefusal([&] { Host::authenticateStop(host(), record, kNow); });
    expectingRefusal([&] { Host::authenticateThreadRequest(host(), record, kNow); });
    expectingRefusal([&] { Host::authenticateCouncilRequest(host(), record, kNow); });
}

// The bytes as the body of a record from the phone: every authenticate
// operation and every issued check on it. The checks must never throw.
void commandBody(const json::Bytes &body)
{
    const auto record = recordOf(Kind::command, body);
    authenticateAll(record);
    const CompanionCommand command = commandFor(CompanionCouncilReply{});
    (void)Host::issuedReceipt(host(), recordOf(Kind::receipt, body), command, fingerprint(), kNow);
    (void)Host::issuedCouncilReply(
        host(), recordOf(Kind::councilReply, body),
        {.command = command, .intent = std::get<CompanionCommand::Council>(command.operation).request,
         .fingerprint = fingerprint()},
        kNow);
}

// A command read from the bytes, made the fixture device's and signed with
// its key, so the operation checks after the signature run.
void commandSignedHere(const json::Value &value)
{
    auto command = decodeChecked<CompanionCommand>(value, "command");
    if (!command)
        return;
    command->id = kRecordId;
    command->workspaceID = kWorkspace;
    command->deviceID = kDevice;
    command->generation = 1;
    std::optional<SignedCompanionCommand> signedCommand;
    expectingRefusal([&] { signedCommand = SignedCompanionCommand::sign(*command, deviceKey()); });
    if (!signedCommand)
        return;
    std::optional<CompanionSecureFrame> frame;
    expectingRefusal(
        [&] { frame = CompanionSecureFrame::seal(*signedCommand, kRecordId, Purpose::command, fixedGrant(), trafficKey()); });
    if (!frame)
        return;
    const std::string body = json::write(encode(*frame));
    const auto record = recordOf(Kind::command, json::Bytes(body.begin(), body.end()), command->expiresAt);
    authenticateAll(record);
}

// The bytes as the body of each reply record the phone reads.
void replyBody(const json::Bytes &body)
{
    const auto kept = recordOf(Kind::command, {'{', '}'});
    const CompanionPairedMessage message{
        .taskID = "t", .text = "m", .generation = 1, .record = kept, .fingerprint = fingerprint()};
    const CompanionTaskThreadRequest read{
        .taskID = "t", .runID = "r", .before = std::nullopt, .generation = 1, .record = kept,
        .fingerprint = fingerprint()};
    const CompanionPairedCouncilRequest council{.taskID = "t",
                                                .runID = "latest",
                                                .action = CompanionCouncilCommand::Action::status,
                                                .generation = 1,
                                                .record = kept,
                                                .fingerprint = fingerprint()};
    expectingRefusal([&] { Phone::readMessageReceipt(device(), recordOf(Kind::receipt, body), message, kNow); });
    expectingRefusal([&] { Phone::readThreadPage(device(), recordOf(Kind::threadPage, body), read, kNow); });
    expectingRefusal([&] { Phone::readCouncilReply(device(), recordOf(Kind::councilReply, body), council, kNow); });
    expectingRefusal([&] { Phone::openQuestion(device(), recordOf(Kind::attention, body), kNow); });
}

// The bytes sealed under the traffic key as each purpose, so the readers
// reach the signed value inside.
void sealedBody(std::string_view payload)
{
    if (payload.size() > CompanionSecureFrame::maximumPayloadSize)
        return;
    for (const auto &[purpose, kind] : {std::pair{Purpose::receipt, Kind::receipt},
                                        std::pair{Purpose::threadPage, Kind::threadPage},
                                        std::pair{Purpose::councilReply, Kind::councilReply},
                                        std::pair{Purpose::attention, Kind::attention},
                                        std::pair{Purpose::command, Kind::command}}) {
        const auto frame = CompanionSecureFrame::sealJson(payload, kRecordId, purpose, fixedGrant(), trafficKey());
        const std::string body = json::write(encode(frame));
        replyBody(json::Bytes(body.begin(), body.end()));
        if (kind == Kind::command)
            commandBody(json::Bytes(body.begin(), body.end()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = text(data, size);
    (void)CompanionCouncilReply::recommendationText(bytes);
    if (const auto value = parsed(bytes)) {
        councilReply(*value);
        question(*value);
        receipt(*value);
        signedRecords(*value);
        commandSignedHere(*value);
    }
    commandBody(json::Bytes(bytes.begin(), bytes.end()));
    replyBody(json::Bytes(bytes.begin(), bytes.end()));
    sealedBody(bytes);
    return 0;
}
