#include "EnrollmentFixtures.h"
#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using PairingCode = CompanionPairingError::Code;
using AuthCode = CompanionAuthorizationError::Code;
using Scope = CompanionCommandScope;

namespace {

const std::set<Scope> kScopes{Scope::message, Scope::stop};

json::Bytes bodyOf(const json::Value &v)
{
    const std::string text = json::write(v);
    return {text.begin(), text.end()};
}

std::string stateOf(const CompanionHostEnrollment &host)
{
    return json::write(encode(host));
}

// One host, one open invitation and one phone that read its code.
struct EnrollmentTest : ::testing::Test
{
    CompanionHostEnrollment host{kWorkspace, kAccount};
    CompanionPairingInvitation invitation = host.invitation(kNow);
    CompanionDeviceEnrollment device{
        CompanionPairingCode::encode(invitation), kWorkspace, kAccount, kDevice, " Ada’s phone\n", kNow};

    const CompanionControlRecord &request() const { return device.request(); }
    const CompanionControlRecord &answer() const { return host.pendingResponses().back(); }

    // A refused host operation must leave the state as it was.
    template <class E, class F> std::optional<typename E::Code> refusal(F &&f)
    {
        const std::string before = stateOf(host);
        const auto error = errorCode<E>(std::forward<F>(f));
        EXPECT_EQ(stateOf(host), before);
        return error;
    }
};

} // namespace

TEST_F(EnrollmentTest, RequestCarriesTheProposalUnderTheInvitationsIdentity)
{
    EXPECT_EQ(invitation.expiresAt, CompanionDate{800000300});
    EXPECT_EQ((std::pair{invitation.workspaceID, invitation.accountID}), (std::pair{kWorkspace, kAccount}));
    EXPECT_EQ(device.deviceName(), "Ada’s phone");
    EXPECT_EQ(request().id, invitation.id);
    EXPECT_EQ(request().expiresAt, invitation.expiresAt);
    EXPECT_EQ(request().kind, CompanionControlKind::enrollment);
    EXPECT_EQ(request().createdAt, kNow);
    const auto proposal = host.proposal(request(), invitation, kNow);
    EXPECT_EQ(proposal.deviceID, kDevice);
    EXPECT_EQ(proposal.name, "Ada’s phone");

    const std::string code = CompanionPairingCode::encode(invitation);
    EXPECT_EQ(pairingError([&] { CompanionDeviceEnrollment(code, kDevice, kAccount, kDevice, "Ada", kNow); }),
              PairingCode::wrongWorkspace);
    EXPECT_EQ(pairingError([&] { CompanionDeviceEnrollment(code, kWorkspace, kAccount, kDevice, " \n", kNow); }),
              PairingCode::invalidProposal);
}

TEST_F(EnrollmentTest, HostChecksTheRequestRecordBeforeTheProposal)
{
    const struct
    {
        void (*change)(CompanionControlRecord &);
        const char *why;
    } invalid[] = {
        {[](CompanionControlRecord &r) { r.expiresAt = r.expiresAt.addingSeconds(-0.001); }, "another expiry"},
        {[](CompanionControlRecord &r) { r.id = kDevice; }, "another id"},
        {[](CompanionControlRecord &r) { r.kind = CompanionControlKind::command; }, "another kind"},
        {[](CompanionControlRecord &r) { r.workspaceID = kDevice; }, "another workspace"},
        {[](CompanionControlRecord &r) { r.deviceID = kWorkspace; }, "proposal of another device"},
    };
    for (const auto &c : invalid) {
        SCOPED_TRACE(c.why);
        auto record = request();
        c.change(record);
        EXPECT_EQ(refusal<CompanionPairingError>([&] { host.approve(record, invitation, kScopes, kNow); }),
                  PairingCode::invalidProposal);
        EXPECT_EQ(refusal<CompanionPairingError>([&] { host.decline(record, invitation, kNow); }),
                  PairingCode::invalidProposal);
    }
    auto otherAccount = invitation;
    otherAccount.accountID = "other";
    EXPECT_EQ(pairingError([&] { host.proposal(request(), otherAccount, kNow); }), PairingCode::invalidProposal);

    // The record's own check comes first and keeps its own error.
    auto early = request();
    early.createdAt = kNow.addingSeconds(61);
    early.kind = CompanionControlKind::command;
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { host.proposal(early, invitation, kNow); }),
              AuthCode::expired);
    auto empty = request();
    empty.body.clear();
    EXPECT_EQ(errorCode<CompanionControlTransportError>([&] { host.proposal(empty, invitation, kNow); }),
              CompanionControlTransportError::Code::invalidRecord);
    auto garbled = request();
    garbled.body = bodyOf({{"deviceID", kDevice.text()}});
    EXPECT_THROW(host.proposal(garbled, invitation, kNow), json::DecodeError);
}

TEST_F(EnrollmentTest, ApprovalQueuesTheAnswerAndKeepsTheTrafficKey)
{
    const CompanionDate now = kNow.addingSeconds(20);
    host.approve(request(), invitation, kScopes, now);
    ASSERT_EQ(host.pendingResponses().size(), 1u);
    EXPECT_EQ(answer().id, request().id);
    EXPECT_EQ(answer().deviceID, kDevice);
    EXPECT_EQ(answer().kind, CompanionControlKind::grant);
    EXPECT_EQ(answer().createdAt, now);
    EXPECT_EQ(answer().expiresAt, request().expiresAt.addingSeconds(300));

    const auto credentials = host.credentials(kDevice);
    EXPECT_EQ(credentials.grant, host.registry().grant(kDevice));
    EXPECT_EQ(credentials.grant.scopes, kScopes);
    EXPECT_EQ(credentials.trafficKey.bytes(), invitation.trafficKey(credentials.grant).bytes());

    EXPECT_EQ(refusal<CompanionPairingError>([&] { host.approve(request(), invitation, kScopes, now); }),
              PairingCode::invitationUsed);

    auto other = answer();
    other.body.push_back(' ');
    host.markDelivered(other);
    EXPECT_EQ(host.pendingResponses().size(), 1u) << "a record that differs in its body is not the pending one";
    host.markDelivered(answer());
    EXPECT_TRUE(host.pendingResponses().empty());
}

TEST_F(EnrollmentTest, QueueDropsAnswersThatHaveRunOut)
{
    host.approve(request(), invitation, kScopes, kNow);
    const CompanionDate runsOut = answer().expiresAt;
    const auto answerSecond = [&](CompanionDate now) {
        auto next = host;
        const auto offer = next.invitation(now);
        const CompanionDeviceEnrollment phone(CompanionPairingCode::encode(offer), kWorkspace, kAccount,
                                              Uuid::generate(), "Bob", now);
        next.decline(phone.request(), offer, now);
        return next.pendingResponses().size();
    };
    EXPECT_EQ(answerSecond(runsOut.addingSeconds(-0.001)), 2u);
    EXPECT_EQ(answerSecond(runsOut), 1u);
}

TEST_F(EnrollmentTest, DeclineNeedsTheHostsOwnInvitation)
{
    // The phone enrolled with an invitation of another computer of the same account.
    CompanionHostEnrollment otherHost{kWorkspace, kAccount};
    const auto foreign = otherHost.invitation(kNow);
    const CompanionDeviceEnrollment phone(CompanionPairingCode::encode(foreign), kWorkspace, kAccount, kDevice, "Ada",
                                          kNow);
    EXPECT_EQ(refusal<CompanionPairingError>([&] { host.decline(phone.request(), foreign, kNow); }),
              PairingCode::wrongWorkspace);

    host.decline(request(), invitation, kNow);
    EXPECT_EQ(answer().kind, CompanionControlKind::grant);
    EXPECT_FALSE(host.registry().grant(kDevice).has_value());
    EXPECT_EQ(refusal<CompanionPairingError>([&] { host.approve(request(), invitation, kScopes, kNow); }),
              PairingCode::invitationUsed);
    EXPECT_EQ(pairingError([&] { device.accept(answer(), kNow); }), PairingCode::declined);
}

TEST_F(EnrollmentTest, RevocationIsSealedUnderTheKeyItForgets)
{
    host.revoke(kDevice, kNow);
    EXPECT_TRUE(host.pendingResponses().empty()) << "an unknown device is left alone";

    host.approve(request(), invitation, kScopes, kNow);
    const auto paired = device.accept(answer(), kNow);
    const CompanionDate revokedAt = kNow.addingSeconds(30);
    host.revoke(kDevice, revokedAt);

    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { host.credentials(kDevice); }), AuthCode::revokedDevice);
    ASSERT_EQ(host.pendingResponses().size(), 1u) << "the unsent answer gave way to the revocation";
    const auto &record = host.pendingResponses().back();
    EXPECT_EQ(record.kind, CompanionControlKind::revocation);
    EXPECT_EQ(record.deviceID, kDevice);
    EXPECT_EQ(record.expiresAt.secondsSince(record.createdAt), 86400);
    const auto frame = json::decodeAs<CompanionSecureFrame>(json::parse(text(record.body)));
    EXPECT_EQ(frame.id, record.id);
    EXPECT_EQ(frame.open<CompanionDate>(CompanionSecureFrame::Purpose::revocation, paired.grant(), paired.key().view()),
              revokedAt);

    const std::string revoked = stateOf(host);
    host.revoke(kDevice, revokedAt.addingSeconds(5));
    EXPECT_EQ(stateOf(host), revoked) << "a revoked device keeps its first revocation";
}

TEST_F(EnrollmentTest, StateRoundTripsThroughJson)
{
    host.approve(request(), invitation, kScopes, kNow);
    const json::Value v = encode(host);
    const auto back = json::decodeAs<CompanionHostEnrollment>(json::parse(json::write(v)));
    EXPECT_EQ(stateOf(back), json::write(v));
    EXPECT_EQ(back.credentials(kDevice).trafficKey.bytes(), host.credentials(kDevice).trafficKey.bytes());

    // A device whose traffic key is missing cannot be revoked: nothing could
    // tell it so.
    json::Value keyless = v;
    keyless["deviceTrafficKeys"] = json::Value::object();
    auto stored = json::decodeAs<CompanionHostEnrollment>(keyless);
    const std::string before = stateOf(stored);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { stored.revoke(kDevice, kNow); }), AuthCode::revokedDevice);
    EXPECT_EQ(stateOf(stored), before);

    for (const char *key : {"signingKey", "registry", "deviceTrafficKeys", "pendingResponses"}) {
        json::Value missing = v;
        missing.erase(key);
        EXPECT_THROW(json::decodeAs<CompanionHostEnrollment>(missing), json::DecodeError) << key;
    }
}

TEST_F(EnrollmentTest, DeviceChecksTheAnswersEnvelope)
{
    host.approve(request(), invitation, kScopes, kNow);
    const auto genuine = answer();
    const struct
    {
        void (*change)(CompanionControlRecord &, const CompanionControlRecord &request);
        bool accepted;
        const char *why;
    } cases[] = {
        {[](auto &a, auto &r) { a.createdAt = r.createdAt.addingSeconds(-60); }, true, "60 s before the request"},
        {[](auto &a, auto &r) { a.createdAt = r.createdAt.addingSeconds(-60.001); }, false, "earlier still"},
        {[](auto &a, auto &) { a.expiresAt = CompanionDate{800000600}; }, true, "invitation expiry + 300 s"},
        {[](auto &a, auto &) { a.expiresAt = CompanionDate{800000600.001}; }, false, "a moment later"},
        {[](auto &a, auto &) { a.kind = CompanionControlKind::enrollment; }, false, "kind enrollment"},
        {[](auto &a, auto &) { a.kind = CompanionControlKind::command; }, false, "kind command"},
        {[](auto &a, auto &) { a.id = kWorkspace; }, false, "another id"},
        {[](auto &a, auto &) { a.deviceID = kWorkspace; }, false, "another device"},
        {[](auto &a, auto &) { a.workspaceID = kDevice; }, false, "another workspace"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto record = genuine;
        c.change(record, request());
        EXPECT_EQ(pairingError([&] { device.accept(record, kNow); }),
                  c.accepted ? std::nullopt : std::optional(PairingCode::invalidHostGrant));
    }
    auto garbled = genuine;
    garbled.body = {'{', '"'};
    EXPECT_THROW(device.accept(garbled, kNow), json::DecodeError);
    auto stale = genuine;
    stale.expiresAt = kNow;
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { device.accept(stale, kNow); }), AuthCode::expired);
}

TEST_F(EnrollmentTest, DeviceVerifiesTheSignedStatement)
{
    const auto otherKey = keyFromSeed(0x33);
    const auto proposal = host.proposal(request(), invitation, kNow);
    const auto withBody = [&](const CompanionEnrollmentResponse &response) {
        auto record = request();
        record.kind = CompanionControlKind::grant;
        record.body = bodyOf(encode(response));
        return record;
    };
    const SignedCompanionDecline::Scope scope{.invitationID = invitation.id,
                                              .workspaceID = kWorkspace,
                                              .accountID = kAccount,
                                              .deviceID = kDevice,
                                              .deviceKey = proposal.devicePublicKey};
    // A decline signed by someone else, or made for another proposal's key.
    auto otherProposalScope = scope;
    otherProposalScope.deviceKey = bytesOf(otherKey.publicKey());
    const CompanionEnrollmentResponse forgedDeclines[] = {
        {SignedCompanionDecline::sign(scope, otherKey)},
        {SignedCompanionDecline::sign(otherProposalScope, otherKey)},
    };
    for (const auto &response : forgedDeclines)
        EXPECT_EQ(pairingError([&] { device.accept(withBody(response), kNow); }), PairingCode::invalidHostGrant);

    // A grant for another key than the phone's own, signed by nobody it knows.
    const CompanionGrant foreign{.workspaceID = kWorkspace,
                                 .deviceID = kDevice,
                                 .accountID = kAccount,
                                 .generation = 1,
                                 .publicKey = bytesOf(otherKey.publicKey()),
                                 .scopes = kScopes,
                                 .revokedAt = std::nullopt};
    EXPECT_EQ(pairingError([&] {
                  device.accept(withBody({SignedCompanionGrant::sign(foreign, invitation.id, otherKey)}), kNow);
              }),
              PairingCode::invalidHostGrant);
}

TEST_F(EnrollmentTest, AcceptedGrantGivesBothEndsOneKey)
{
    host.approve(request(), invitation, kScopes, kNow);
    // The pending state goes to the vault as JSON and comes back.
    const auto stored = json::decodeAs<CompanionDeviceEnrollment>(json::parse(json::write(encode(device))));
    const auto paired = stored.accept(answer(), kNow.addingSeconds(5));
    const auto credentials = host.credentials(kDevice);
    EXPECT_EQ(paired.grant(), credentials.grant);
    EXPECT_EQ(paired.key().bytes(), credentials.trafficKey.bytes());
    EXPECT_EQ(encode(paired)["hostPublicKey"], json::base64Encode(invitation.hostPublicKey));
    EXPECT_EQ(encode(paired)["signingKey"], encode(device)["signingKey"]);
    EXPECT_TRUE(paired.supportsMessageReceipts());
    EXPECT_TRUE(paired.supportsStopRequests());
    EXPECT_FALSE(paired.supportsCouncil());
}

} // namespace pairwell::test
