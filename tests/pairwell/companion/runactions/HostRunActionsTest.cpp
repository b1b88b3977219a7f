#include "RunActionsTestSupport.h"
#include "pairwell/companion/runactions/CompanionDeviceRunActions.h"
#include "pairwell/companion/runactions/CompanionHostRunActions.h"

namespace runactionstest {
namespace Host = CompanionHostRunActions;
namespace Phone = CompanionDeviceRunActions;
using Command = CompanionCommand;
using Outcome = CompanionPairedMessageReceipt::Outcome;
using Kind = CompanionControlKind;

namespace {

struct HostRunActions : ::testing::Test
{
    PairedEnds ends = PairedEnds::pair();
    CompanionHostEnrollment &host = ends.host;
    const CompanionPairedDevice &phone = ends.device;

    CompanionControlRecord stopRecord(double lifetime) const
    {
        return commandRecord(phone, commandFor(phone.grant(), Command::Stop{}, lifetime, kNow), kNow);
    }
};

} // namespace

// The refusals of one command record, in the order the checks run: each row
// breaks one thing of a command that would otherwise pass.
TEST_F(HostRunActions, AuthenticationRefusesInOrder)
{
    const auto message = [&](std::function<void(CompanionControlRecord &)> change = {},
                             std::function<void(SignedCompanionCommand &)> tamper = {}) {
        auto record =
            commandRecord(phone, commandFor(phone.grant(), Command::Message{"hi"}, 3600, kNow), kNow, tamper);
        if (change)
            change(record);
        return record;
    };
    const auto stopOnly = PairedEnds::pair({Scope::message});
    const auto versionThree = [](SignedCompanionCommand &s) { s.command.version = 3; };
    const struct
    {
        const char *why;
        std::function<void()> call;
        std::string failure;
    } cases[] = {
        {"a message", [&] { Host::authenticateMessage(host, message(), kNow); }, ""},
        {"an empty body",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.body.clear(); }), kNow); }, "invalidRecord"},
        {"made 61 s ahead",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.createdAt = kNow.addingSeconds(61); }), kNow); },
         "expired"},
        {"a record of kind receipt",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.kind = Kind::receipt; }), kNow); },
         "wrongWorkspace"},
        {"a record of another workspace",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.workspaceID = kCommandId; }), kNow); },
         "wrongWorkspace"},
        {"a device that was never paired",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.deviceID = kCommandId; }), kNow); },
         "revokedDevice"},
        {"a body that is no frame",
         [&] {
             Host::authenticateMessage(host, message([](auto &r) { r.body = {'[', '1', ']'}; }), kNow);
         },
         "decode"},
        {"a byte of the sealed body",
         [&] {
             Host::authenticateMessage(host, message([](auto &r) { r = withSealedByteChanged(r); }), kNow);
         },
         "crypto"},
        {"a record id other than the frame's, signature valid",
         [&] { Host::authenticateMessage(host, message([](auto &r) { r.id = Uuid::generate(); }), kNow); },
         "invalidPayload"},
        {"a millisecond of the record's expiry",
         [&] {
             Host::authenticateMessage(host, message([](auto &r) { r.expiresAt = r.expiresAt.addingSeconds(0.001); }),
                                       kNow);
         },
         "invalidPayload"},
        {"command version 3", [&] { Host::authenticateMessage(host, message({}, versionThree), kNow); },
         "unsupportedProtocol"},
        {"a byte of the signature",
         [&] {
             Host::authenticateMessage(host, message({}, [](SignedCompanionCommand &s) { s.signature[5] ^= 0x80; }),
                                       kNow);
         },
         "invalidSignature"},
        {"a scope the grant lacks",
         [&] {
             Host::authenticateStop(
                 stopOnly.host,
                 commandRecord(stopOnly.device, commandFor(stopOnly.device.grant(), Command::Stop{}, 200, kNow), kNow),
                 kNow);
         },
         "scopeDenied"},
        {"a message taken as a stop", [&] { Host::authenticateStop(host, message(), kNow); }, "invalidPayload"},
        {"a stop taken as a message", [&] { Host::authenticateMessage(host, stopRecord(200), kNow); },
         "invalidPayload"},
        {"a stop of 300 s", [&] { Host::authenticateStop(host, stopRecord(300), kNow); }, ""},
        {"a stop of 301 s", [&] { Host::authenticateStop(host, stopRecord(301), kNow); }, "invalidPayload"},
        {"a stop run out",
         [&] { Host::authenticateStop(host, stopRecord(240), kNow.addingSeconds(240)); }, "expired"},
        {"a read cursor of 241 bytes",
         [&] {
             Host::authenticateThreadRequest(
                 host,
                 commandRecord(phone, commandFor(phone.grant(), Command::ReadThread{std::string(241, 'b')}, 300, kNow),
                               kNow),
                 kNow);
         },
         "invalidPayload"},
        {"a watch cursor in capitals",
         [&] {
             Host::authenticateThreadRequest(
                 host,
                 commandRecord(phone, commandFor(phone.grant(), Command::WatchThread{std::string(64, 'A')}, 300, kNow),
                               kNow),
                 kNow);
         },
         "invalidPayload"},
        {"a council intent that does not fit its run",
         [&] {
             const CompanionCouncilCommand preview{.action = CompanionCouncilCommand::Action::preview,
                                                   .draft = std::nullopt,
                                                   .fingerprint = std::nullopt,
                                                   .adviser = std::nullopt,
                                                   .attempt = std::nullopt};
             Host::authenticateCouncilRequest(
                 host, commandRecord(phone, commandFor(phone.grant(), Command::Council{preview}, 300, kNow), kNow),
                 kNow);
         },
         "invalidPayload"},
        {"a message of only blanks, taken as it came",
         [&] {
             Host::authenticateMessage(
                 host, commandRecord(phone, commandFor(phone.grant(), Command::Message{" \n"}, 86400, kNow), kNow),
                 kNow);
         },
         ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure) << c.why;
}

// After the phone is paired again its old commands and their answers no
// longer pass; after it is revoked nothing does.
TEST_F(HostRunActions, RepairingAndRevokingEndTheOldGrant)
{
    const auto read = Phone::prepareThreadRequest(phone, "task-1", "run-1", 4, std::nullopt, kNow);
    const auto takenRead = Host::authenticateThreadRequest(host, read.record, kNow);
    const auto message = Phone::prepareMessage(phone, "task-1", "run-1", 4, "hi", kNow);
    const auto takenMessage = Host::authenticateMessage(host, message.record, kNow);
    const auto receipt = CompanionPairedMessageReceipt::answering(takenMessage, Outcome::accepted, 2);
    const auto page = CompanionTaskThreadPage::changed("task-1", "run-1");

    const auto issued = Host::messageReceipt(host, receipt, takenMessage, kNow);
    const CompanionPairedDevice repaired = PairedEnds::pairAgain(host, kAllScopes, kNow.addingSeconds(10));
    ASSERT_EQ(repaired.grant().generation, 2);
    const CompanionDate later = kNow.addingSeconds(20);
    EXPECT_EQ(failureOf([&] { Host::authenticateMessage(host, message.record, later); }), "revokedDevice");
    EXPECT_EQ(failureOf([&] { Host::sealThreadPage(host, page, takenRead, later); }), "revokedDevice");
    EXPECT_EQ(failureOf([&] { Host::messageReceipt(host, receipt, takenMessage, later); }), "staleRequest");
    EXPECT_FALSE(Host::issuedReceipt(host, issued, takenMessage.command, takenMessage.fingerprint, later));

    const auto fresh = Phone::prepareMessage(repaired, "task-1", "run-1", 4, "hi", later);
    EXPECT_EQ(Host::authenticateMessage(host, fresh.record, later).command.generation, 2);
    host.revoke(kDevice, later);
    EXPECT_EQ(failureOf([&] { Host::authenticateMessage(host, fresh.record, later); }), "revokedDevice");
    EXPECT_EQ(failureOf([&] { Host::sealQuestion(host, question(), kDevice, later); }), "revokedDevice");
}

TEST_F(HostRunActions, SealingChecksWhatItSigns)
{
    const auto message = Phone::prepareMessage(phone, "task-1", "run-1", 4, "hi", kNow);
    const auto taken = Host::authenticateMessage(host, message.record, kNow);
    auto otherCommand = CompanionPairedMessageReceipt::answering(taken, Outcome::expired, std::nullopt);
    otherCommand.commandID = kCommandId;
    auto otherFingerprint = CompanionPairedMessageReceipt::answering(taken, Outcome::expired, std::nullopt);
    otherFingerprint.fingerprint[0] ^= 1;
    const auto noRevision = CompanionPairedMessageReceipt::answering(taken, Outcome::accepted, std::nullopt);

    const auto read = Phone::prepareThreadRequest(phone, "task-1", "run-1", 4, std::nullopt, kNow);
    const auto takenRead = Host::authenticateThreadRequest(host, read.record, kNow);
    auto otherTask = CompanionTaskThreadPage::changed("task-2", "run-1");

    const auto limited = PairedEnds::pair({Scope::message, Scope::answer});
    const struct
    {
        const char *why;
        std::function<void()> call;
        std::string failure;
    } cases[] = {
        {"a receipt for another command", [&] { Host::messageReceipt(host, otherCommand, taken, kNow); },
         "staleRequest"},
        {"a receipt of another fingerprint", [&] { Host::messageReceipt(host, otherFingerprint, taken, kNow); },
         "staleRequest"},
        {"an accepted receipt without revision", [&] { Host::messageReceipt(host, noRevision, taken, kNow); },
         "invalidPayload"},
        {"a page of another task", [&] { Host::sealThreadPage(host, otherTask, takenRead, kNow); }, "invalidPayload"},
        {"a permission request to a grant without approve",
         [&] { Host::sealQuestion(limited.host, permissionRequest(), kDevice, kNow); }, "scopeDenied"},
        {"a question to a grant with answer", [&] { Host::sealQuestion(limited.host, question(), kDevice, kNow); }, ""},
        {"a question out of bounds",
         [&] {
             auto q = question();
             q.taskRevision = 0;
             Host::sealQuestion(host, q, kDevice, kNow);
         },
         "invalidPayload"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call), c.failure) << c.why;
}

// The largest question the bounds admit is far larger than one frame holds.
TEST_F(HostRunActions, MaximalQuestionPassesItsBoundsButNotTheFrame)
{
    CompanionPairedQuestion q = question();
    q.taskID = q.runID = q.requestID = std::string(150, 'i');
    q.questions.clear();
    for (int i = 0; i < 8; ++i) {
        CompanionPairedQuestion::Question item{
            .id = std::string(149, 'q') + char('0' + i), .text = std::string(4800, 't'), .multiple = true, .choices = {}};
        for (int k = 0; k < 12; ++k)
            item.choices.push_back({.id = std::string(149, 'c') + char('a' + k),
                                    .title = std::string(600, 'n'),
                                    .detail = std::string(2000, 'd')});
        q.questions.push_back(std::move(item));
    }
    EXPECT_EQ(failureOf([&] { q.validate(); }), "");
    EXPECT_EQ(failureOf([&] { Host::sealQuestion(host, q, kDevice, kNow); }), "invalidPayload");
}

TEST_F(HostRunActions, IssuedChecksAcceptOnlyTheirOwnAnswer)
{
    const auto message = Phone::prepareMessage(phone, "task-1", "run-1", 4, "hi", kNow);
    const auto taken = Host::authenticateMessage(host, message.record, kNow);
    const auto receipt = Host::messageReceipt(
        host, CompanionPairedMessageReceipt::answering(taken, Outcome::accepted, 3), taken, kNow);
    const auto read = Phone::prepareThreadRequest(phone, "task-1", "run-1", 4, std::nullopt, kNow);
    const auto takenRead = Host::authenticateThreadRequest(host, read.record, kNow);
    const auto page = Host::sealThreadPage(host, CompanionTaskThreadPage::changed("task-1", "run-1"), takenRead, kNow);
    // Signed properly by the computer, but naming an expiry a millisecond off
    // its record's.
    const auto offByAMillisecond = resealed<SignedCompanionThreadPage>(
        page, phone, CompanionSecureFrame::Purpose::threadPage, [&](SignedCompanionThreadPage &s) {
            s.payload.expiresAt = s.payload.expiresAt.addingSeconds(0.001);
            const auto signature = host.hostKey().sign(SignedCompanionThreadPage::bytes(s.payload));
            s.signature.assign(signature.begin(), signature.end());
        });
    auto otherFingerprint = taken.fingerprint;
    otherFingerprint[31] ^= 1;
    auto revoked = host;
    revoked.revoke(kDevice, kNow);

    EXPECT_TRUE(Host::issuedReceipt(host, receipt, taken.command, taken.fingerprint, kNow.addingSeconds(86399)));
    EXPECT_FALSE(Host::issuedReceipt(host, receipt, taken.command, otherFingerprint, kNow));
    EXPECT_FALSE(Host::issuedReceipt(host, receipt, taken.command, taken.fingerprint, kNow.addingSeconds(86400)));
    EXPECT_FALSE(Host::issuedReceipt(revoked, receipt, taken.command, taken.fingerprint, kNow));
    EXPECT_FALSE(Host::issuedReceipt(host, page, takenRead.command, takenRead.fingerprint, kNow));
    EXPECT_FALSE(Host::issuedReceipt(host, message.record, taken.command, taken.fingerprint, kNow));
    EXPECT_TRUE(Host::issuedThreadPage(host, page, takenRead, kNow));
    EXPECT_FALSE(Host::issuedThreadPage(host, offByAMillisecond, takenRead, kNow));
    EXPECT_FALSE(Host::issuedThreadPage(host, page, takenRead, kNow.addingSeconds(600)));
    EXPECT_FALSE(Host::issuedThreadPage(revoked, page, takenRead, kNow));
    // Another computer's signature over the same page is not ours.
    const auto foreign = resealed<SignedCompanionThreadPage>(
        page, phone, CompanionSecureFrame::Purpose::threadPage, [&](SignedCompanionThreadPage &s) {
            const auto signature =
                crypto::Ed25519PrivateKey::generate().sign(SignedCompanionThreadPage::bytes(s.payload));
            s.signature.assign(signature.begin(), signature.end());
        });
    EXPECT_FALSE(Host::issuedThreadPage(host, foreign, takenRead, kNow));
}

} // namespace runactionstest
