#include "RunActionsTestSupport.h"
#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"

namespace runactionstest {
namespace Host = CompanionHostRunActions;
namespace Phone = CompanionDeviceRunActions;
using Command = CompanionCommand;
using Outcome = CompanionPairedMessageReceipt::Outcome;
using Action = CompanionCouncilCommand::Action;
using Purpose = CompanionSecureFrame::Purpose;

namespace {

const CompanionCouncilCommand kStatus{.action = Action::status,
                                      .draft = std::nullopt,
                                      .fingerprint = std::nullopt,
                                      .adviser = std::nullopt,
                                      .attempt = std::nullopt};
const std::map<std::string, std::vector<std::string>> kPicked{{"branch", {"main"}}, {"checks", {"lint"}}};

// The phone's stored state changed as `change` says.
CompanionPairedDevice storedAs(const CompanionPairedDevice &device, const std::function<void(json::Value &)> &change)
{
    auto stored = encode(device);
    change(stored);
    return json::decodeAs<CompanionPairedDevice>(stored);
}

// The signature replaced by the computer's own over the same JSON under
// another label of the same length.
template <class Signed, class Payload>
void signUnder(std::string_view label, const CompanionHostEnrollment &host, Signed &value, const Payload &payload,
               bool escapeSlashes)
{
    const auto bytes = companionSignedBytes(label, encode(payload), {.escapeSlashes = escapeSlashes, .maximumJsonSize = std::nullopt});
    const auto signature = host.hostKey().sign(bytes);
    value.signature.assign(signature.begin(), signature.end());
}

// One of each reply the computer sends, with what the phone kept to read it.
struct DeviceRunActions : ::testing::Test
{
    PairedEnds ends = PairedEnds::pair();
    const CompanionHostEnrollment &host = ends.host;
    const CompanionPairedDevice &phone = ends.device;

    CompanionPairedMessage message = Phone::prepareMessage(phone, "task-1", "run-1", 4, "hi", kNow);
    CompanionAuthenticatedMessage takenMessage = Host::authenticateMessage(host, message.record, kNow);
    CompanionControlRecord receipt = Host::messageReceipt(
        host, CompanionPairedMessageReceipt::answering(takenMessage, Outcome::accepted, 6), takenMessage, kNow);

    CompanionTaskThreadRequest read = Phone::prepareThreadRequest(phone, "task-1", "run-1", 4, std::nullopt, kNow);
    CompanionControlRecord page = Host::sealThreadPage(host, CompanionTaskThreadPage::changed("task-1", "run-1"),
                                                       Host::authenticateThreadRequest(host, read.record, kNow), kNow);

    CompanionPairedCouncilRequest council = Phone::prepareCouncilRequest(phone, "task-1", "latest", 4, kStatus, kNow);
    CompanionAuthenticatedCouncilRequest takenCouncil = Host::authenticateCouncilRequest(host, council.record, kNow);
    CompanionControlRecord reply = Host::sealCouncilReply(
        host, CompanionCouncilReply::failed(takenCouncil.command, Action::status, "off"), takenCouncil, kNow);

    CompanionControlRecord asked = Host::sealQuestion(host, question(), kDevice, kNow);

    std::string readMessage(const CompanionPairedDevice &device, const CompanionControlRecord &record) const
    {
        return failureOf([&] { Phone::readMessageReceipt(device, record, message, kNow); });
    }
    std::string readPage(const CompanionPairedDevice &device, const CompanionControlRecord &record) const
    {
        return failureOf([&] { Phone::readThreadPage(device, record, read, kNow); });
    }
    std::string readReply(const CompanionPairedDevice &device, const CompanionControlRecord &record) const
    {
        return failureOf([&] { Phone::readCouncilReply(device, record, council, kNow); });
    }
    std::string openAsked(const CompanionPairedDevice &device, const CompanionControlRecord &record) const
    {
        return failureOf([&] { Phone::openQuestion(device, record, kNow); });
    }
};

} // namespace

TEST_F(DeviceRunActions, PrepareRefusesWhatTheComputerWould)
{
    const auto noKey = withoutHostKey(phone);
    const auto stopsOnly = PairedEnds::pair({Scope::stop}).device;
    const auto revoked = storedAs(phone, [](json::Value &v) { v["grant"]["revokedAt"] = 800000000.0; });
    const auto shortKey = storedAs(phone, [](json::Value &v) { v["trafficKey"] = json::base64Encode(json::Bytes(31)); });
    auto badQuestion = question();
    badQuestion.taskRevision = 0;
    const CompanionCouncilCommand preview{.action = Action::preview,
                                          .draft = std::nullopt,
                                          .fingerprint = std::nullopt,
                                          .adviser = std::nullopt,
                                          .attempt = std::nullopt};
    const struct
    {
        const char *why;
        std::function<void()> call;
        std::string failure;
    } cases[] = {
        {"blanks and line breaks", [&] { Phone::prepareMessage(phone, "t", "r", 1, " \n\u2028\t", kNow); },
         "invalidPayload"},
        {"10,000 UTF-16 units after trimming",
         [&] { Phone::prepareMessage(phone, "t", "r", 1, " " + std::string(10000, 'm') + "\n", kNow); }, ""},
        {"10,001 UTF-16 units", [&] { Phone::prepareMessage(phone, "t", "r", 1, std::string(10001, 'm'), kNow); },
         "invalidPayload"},
        {"a message without its scope", [&] { Phone::prepareMessage(stopsOnly, "t", "r", 1, "hi", kNow); },
         "scopeDenied"},
        {"a message without the host key", [&] { Phone::prepareMessage(noKey, "t", "r", 1, "hi", kNow); },
         "scopeDenied"},
        {"a stop without the host key", [&] { Phone::prepareStop(noKey, "t", "r", 1, kNow); }, "scopeDenied"},
        {"an answer without the host key",
         [&] { Phone::prepareAnswer(noKey, question(), kPicked, std::nullopt, kNow); }, "scopeDenied"},
        {"a council request without the host key",
         [&] { Phone::prepareCouncilRequest(noKey, "t", "latest", 1, kStatus, kNow); }, "scopeDenied"},
        {"a read without the host key",
         [&] { Phone::prepareThreadRequest(noKey, "t", "r", 1, std::nullopt, kNow); }, "scopeDenied"},
        {"a decision without approve",
         [&] { Phone::prepareAnswer(PairedEnds::pair({Scope::answer}).device, permissionRequest(), {}, true, kNow); },
         "scopeDenied"},
        {"answers with a decision", [&] { Phone::prepareAnswer(phone, question(), kPicked, true, kNow); },
         "invalidPayload"},
        {"a permission without a decision",
         [&] { Phone::prepareAnswer(phone, permissionRequest(), {}, std::nullopt, kNow); }, "invalidPayload"},
        {"a decision with choices", [&] { Phone::prepareAnswer(phone, permissionRequest(), kPicked, false, kNow); },
         "invalidPayload"},
        {"choices that do not answer",
         [&] { Phone::prepareAnswer(phone, question(), {{"branch", {"main"}}}, std::nullopt, kNow); },
         "invalidPayload"},
        {"a question out of bounds",
         [&] { Phone::prepareAnswer(phone, badQuestion, kPicked, std::nullopt, kNow); }, "invalidPayload"},
        {"a preview of the latest run", [&] { Phone::prepareCouncilRequest(phone, "t", "latest", 1, preview, kNow); },
         "invalidPayload"},
        {"a read cursor of 241 bytes",
         [&] { Phone::prepareThreadRequest(phone, "t", "r", 1, std::string(241, 'b'), kNow); }, "invalidPayload"},
        {"a watch cursor of 63 digits",
         [&] { Phone::prepareThread(phone, "t", "r", 1, Command::WatchThread{std::string(63, 'a')}, kNow); },
         "invalidPayload"},
        {"a grant marked revoked", [&] { Phone::prepareStop(revoked, "t", "r", 1, kNow); }, "revokedDevice"},
        {"a traffic key of 31 bytes", [&] { Phone::prepareStop(shortKey, "t", "r", 1, kNow); }, "invalidPayload"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure) << c.why;
}

TEST_F(DeviceRunActions, ReadersHoldTheReplyToTheKeptCommand)
{
    const auto noKey = withoutHostKey(phone);
    auto otherFingerprint = message;
    otherFingerprint.fingerprint[0] ^= 1;
    auto otherRead = read;
    otherRead.fingerprint[0] ^= 1;
    auto otherAction = council;
    otherAction.action = Action::options;
    auto otherRun = council;
    otherRun.runID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const auto stop = Phone::prepareStop(phone, "task-1", "run-1", 4, kNow);
    const struct
    {
        const char *why;
        std::function<void()> call;
        std::string failure;
    } cases[] = {
        {"no host key: message receipts", [&] { Phone::readMessageReceipt(noKey, receipt, message, kNow); },
         "invalidPayload"},
        {"no host key: answer receipts",
         [&] {
             const CompanionPairedAnswer kept{.taskID = "task-1",
                                              .runID = "run-1",
                                              .taskRevision = 4,
                                              .requestDigest = slashyDigest(),
                                              .generation = 1,
                                              .permission = std::nullopt,
                                              .record = message.record,
                                              .fingerprint = message.fingerprint};
             Phone::readAnswerReceipt(noKey, receipt, kept, kNow);
         },
         "invalidPayload"},
        {"no host key: stop receipts", [&] { Phone::readStopReceipt(noKey, receipt, stop, kNow); }, "scopeDenied"},
        {"no host key: pages", [&] { Phone::readThreadPage(noKey, page, read, kNow); }, "scopeDenied"},
        {"no host key: council replies", [&] { Phone::readCouncilReply(noKey, reply, council, kNow); },
         "scopeDenied"},
        {"no host key: questions", [&] { Phone::openQuestion(noKey, asked, kNow); }, "scopeDenied"},
        {"a receipt for another fingerprint",
         [&] { Phone::readMessageReceipt(phone, receipt, otherFingerprint, kNow); }, "invalidPayload"},
        {"a page for another fingerprint", [&] { Phone::readThreadPage(phone, page, otherRead, kNow); },
         "invalidSignature"},
        {"a council reply for another action", [&] { Phone::readCouncilReply(phone, reply, otherAction, kNow); },
         "invalidPayload"},
        {"a council reply for another run", [&] { Phone::readCouncilReply(phone, reply, otherRun, kNow); },
         "invalidPayload"},
        {"a receipt read for another command", [&] { Phone::readStopReceipt(phone, receipt, stop, kNow); },
         "invalidPayload"},
        {"a page read as a receipt", [&] {
             auto kept = message;
             kept.record.id = page.id;
             Phone::readMessageReceipt(phone, page, kept, kNow);
         },
         "invalidPayload"},
        {"a page run out", [&] { Phone::readThreadPage(phone, page, read, kNow.addingSeconds(600)); }, "expired"},
        {"an attention record of another device",
         [&] {
             auto other = asked;
             other.deviceID = kCommandId;
             Phone::openQuestion(phone, other, kNow);
         },
         "scopeDenied"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure) << c.why;
}

// Each signed reply, changed in one place after signing: a byte of its body,
// a byte of its signature, the label it was signed under, a millisecond of
// its expiry. None reads.
TEST_F(DeviceRunActions, TamperedRepliesAreRefused)
{
    const auto flipSignature = [](auto &s) { s.signature[10] ^= 0x04; };
    const auto laterBy = [](CompanionControlRecord record) {
        record.expiresAt = record.expiresAt.addingSeconds(0.001);
        return record;
    };
    const std::string_view otherReceiptLabel("Quillmere companion message receipt v1\0", 39);
    const std::string_view otherReplyLabel("Quillmere companion council reply v1\0", 37);
    const std::string_view otherQuestionLabel("Quillmere companion question v1\0", 32);
    const std::string_view otherPageLabel("Quillmere companion thread page v1\0", 35);
    const struct
    {
        const char *why;
        std::string failure;
        std::string expected;
    } cases[] = {
        {"receipt: a byte of the body", readMessage(phone, withSealedByteChanged(receipt)), "crypto"},
        {"receipt: a byte of the signature",
         readMessage(phone, resealed<SignedCompanionMessageReceipt>(receipt, phone, Purpose::receipt, flipSignature)),
         "invalidSignature"},
        {"receipt: another label",
         readMessage(phone, resealed<SignedCompanionMessageReceipt>(
                                receipt, phone, Purpose::receipt,
                                [&](auto &s) { signUnder(otherReceiptLabel, host, s, s.receipt, true); })),
         "invalidSignature"},
        // A receipt carries no date: its record's expiry binds nothing signed
        // (a millisecond later would make the record outlive a day).
        {"receipt: a millisecond off the record's expiry", readMessage(phone, [&] {
             auto earlier = receipt;
             earlier.expiresAt = earlier.expiresAt.addingSeconds(-0.001);
             return earlier;
         }()),
         ""},
        {"question: a byte of the body", openAsked(phone, withSealedByteChanged(asked)), "crypto"},
        {"question: a byte of the signature",
         openAsked(phone, resealed<SignedCompanionQuestion>(asked, phone, Purpose::attention, flipSignature)),
         "invalidSignature"},
        {"question: another label",
         openAsked(phone, resealed<SignedCompanionQuestion>(
                              asked, phone, Purpose::attention,
                              [&](auto &s) { signUnder(otherQuestionLabel, host, s, s.payload, false); })),
         "invalidSignature"},
        {"question: a millisecond of the expiry, both places",
         openAsked(phone, resealed<SignedCompanionQuestion>(laterBy(asked), phone, Purpose::attention, [](auto &s) {
                       s.payload.expiresAt = s.payload.expiresAt.addingSeconds(0.001);
                   })),
         "invalidSignature"},
        {"question: a millisecond of the record's expiry", openAsked(phone, laterBy(asked)), "invalidSignature"},
        {"page: a byte of the body", readPage(phone, withSealedByteChanged(page)), "crypto"},
        {"page: a byte of the signature",
         readPage(phone, resealed<SignedCompanionThreadPage>(page, phone, Purpose::threadPage, flipSignature)),
         "invalidSignature"},
        {"page: another label",
         readPage(phone, resealed<SignedCompanionThreadPage>(
                             page, phone, Purpose::threadPage,
                             [&](auto &s) { signUnder(otherPageLabel, host, s, s.payload, false); })),
         "invalidSignature"},
        {"page: a millisecond of the expiry, signed anew",
         readPage(phone, resealed<SignedCompanionThreadPage>(page, phone, Purpose::threadPage, [&](auto &s) {
                      s.payload.expiresAt = s.payload.expiresAt.addingSeconds(0.001);
                      signUnder(kCompanionThreadPageLabel, host, s, s.payload, false);
                  })),
         "invalidSignature"},
        {"council reply: a byte of the body", readReply(phone, withSealedByteChanged(reply)), "crypto"},
        {"council reply: a byte of the signature",
         readReply(phone, resealed<SignedCompanionCouncilReply>(reply, phone, Purpose::councilReply, flipSignature)),
         "invalidSignature"},
        {"council reply: another label",
         readReply(phone, resealed<SignedCompanionCouncilReply>(
                              reply, phone, Purpose::councilReply,
                              [&](auto &s) { signUnder(otherReplyLabel, host, s, s.payload, false); })),
         "invalidSignature"},
        {"council reply: a millisecond of the expiry, both places",
         readReply(phone, resealed<SignedCompanionCouncilReply>(laterBy(reply), phone, Purpose::councilReply,
                                                                [](auto &s) {
                                                                    s.payload.expiresAt =
                                                                        s.payload.expiresAt.addingSeconds(0.001);
                                                                })),
         "invalidSignature"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.failure, c.expected) << c.why;
    // Untouched, each reads.
    EXPECT_EQ(readMessage(phone, receipt), "");
    EXPECT_EQ(openAsked(phone, asked), "");
    EXPECT_EQ(readPage(phone, page), "");
    EXPECT_EQ(readReply(phone, reply), "");
}

} // namespace runactionstest
