#include "EnrollmentFixtures.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/json/Write.h"
#include "tests/support/PinnedText.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using PairingCode = CompanionPairingError::Code;
using Scope = CompanionCommandScope;

namespace {

CompanionGrant fixedGrant()
{
    return CompanionGrant{.workspaceID = kWorkspace,
                          .deviceID = kDevice,
                          .accountID = kAccount,
                          .generation = 1,
                          .publicKey = bytesOf(deviceKey().publicKey()),
                          .scopes = {Scope::stop, Scope::message, Scope::answer},
                          .revokedAt = std::nullopt};
}

SignedCompanionDecline::Scope fixedScope()
{
    return {.invitationID = kInvitationID,
            .workspaceID = kWorkspace,
            .accountID = kAccount,
            .deviceID = kDevice,
            .deviceKey = bytesOf(deviceKey().publicKey())};
}

std::optional<PairingCode> verifyError(const SignedCompanionGrant &signedGrant,
                                const CompanionPairingInvitation &invitation = fixedInvitation())
{
    return pairingError([&] { signedGrant.verified(invitation, kDevice, deviceKey().publicKey()); });
}

} // namespace

TEST(SignedGrant, PayloadIsTheFixedFormWithSortedScopes)
{
    EXPECT_EQ(
        text(SignedCompanionGrant::payload(fixedGrant(), kInvitationID)),
        std::string("Quillmere companion pairing grant v2\0", 37)
            + R"({"accountID":"team/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","generation":1,)"
              R"("invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
              R"("publicKey":"oJql9HpnWYAv+VX43C0qFKXJnSO+l/hkEn/5ODRVpPA=","scopes":["answer","message","stop"],)"
              R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})");
    auto everything = fixedGrant();
    everything.scopes = {Scope::council, Scope::readThread, Scope::stop, Scope::approve, Scope::answer, Scope::message};
    everything.revokedAt = CompanionDate{5};
    const std::string all = text(SignedCompanionGrant::payload(everything, kInvitationID));
    EXPECT_NE(all.find(R"("scopes":["answer","approve","council","message","readThread","stop"])"), std::string::npos);
    EXPECT_EQ(all.find("revokedAt"), std::string::npos) << "revocation is not signed";
    auto none = fixedGrant();
    none.scopes.clear();
    EXPECT_NE(text(SignedCompanionGrant::payload(none, kInvitationID)).find(R"("scopes":[])"), std::string::npos);
}

TEST(SignedGrant, VerifiesOnlyTheGrantMadeForThisDeviceAndInvitation)
{
    const auto signedGrant = SignedCompanionGrant::sign(fixedGrant(), kInvitationID, hostKey());
    EXPECT_EQ(signedGrant.verified(fixedInvitation(), kDevice, deviceKey().publicKey()), fixedGrant());

    // Scopes travel in any order; the signed bytes sort them.
    json::Value reordered = encode(signedGrant);
    reordered["grant"]["scopes"] = {"stop", "answer", "message", "stop"};
    EXPECT_EQ(verifyError(json::decodeAs<SignedCompanionGrant>(reordered)), std::nullopt);

    const struct
    {
        void (*change)(SignedCompanionGrant &);
        bool resign;
        const char *why;
    } tampered[] = {
        {[](SignedCompanionGrant &s) { s.grant.scopes.insert(Scope::council); }, false, "a scope added"},
        {[](SignedCompanionGrant &s) { s.grant.scopes.erase(Scope::stop); }, false, "a scope removed"},
        {[](SignedCompanionGrant &s) { s.grant.generation = 2; }, false, "generation"},
        {[](SignedCompanionGrant &s) { s.grant.accountID = "TEAM/acct"; }, false, "account"},
        {[](SignedCompanionGrant &s) { s.grant.workspaceID = kDevice; }, false, "workspace"},
        {[](SignedCompanionGrant &s) { s.grant.deviceID = kWorkspace; }, false, "device"},
        {[](SignedCompanionGrant &s) { s.grant.publicKey = bytesOf(keyFromSeed(0x33).publicKey()); }, false, "key"},
        {[](SignedCompanionGrant &s) { s.invitationID = kDevice; }, false, "invitation"},
        {[](SignedCompanionGrant &s) { s.signature.pop_back(); }, false, "signature of the wrong length"},
        {[](SignedCompanionGrant &s) { s.signature[0] ^= 1; }, false, "signature flipped"},
        {[](SignedCompanionGrant &s) { s.grant.generation = 0; }, true, "generation 0, signed"},
        {[](SignedCompanionGrant &s) { s.grant.revokedAt = CompanionDate{1}; }, true, "revoked, signed"},
    };
    for (const auto &c : tampered) {
        SCOPED_TRACE(c.why);
        auto copy = signedGrant;
        c.change(copy);
        if (c.resign)
            copy = SignedCompanionGrant::sign(copy.grant, copy.invitationID, hostKey());
        EXPECT_EQ(verifyError(copy), PairingCode::invalidHostGrant);
    }

    auto badHostKey = fixedInvitation();
    badHostKey.hostPublicKey.pop_back();
    EXPECT_EQ(verifyError(signedGrant, badHostKey), PairingCode::invalidHostGrant);
    const auto byAnotherHost = SignedCompanionGrant::sign(fixedGrant(), kInvitationID, keyFromSeed(0x33));
    EXPECT_EQ(verifyError(byAnotherHost), PairingCode::invalidHostGrant);
    auto emptyScopes = fixedGrant();
    emptyScopes.scopes.clear();
    EXPECT_EQ(verifyError(SignedCompanionGrant::sign(emptyScopes, kInvitationID, hostKey())), std::nullopt);
}

TEST(SignedDecline, PayloadAndVerification)
{
    EXPECT_EQ(
        text(SignedCompanionDecline::payload(fixedScope())),
        std::string("Quillmere companion pairing decline v2\0", 39)
            + R"({"accountID":"team/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
              R"("deviceKey":"oJql9HpnWYAv+VX43C0qFKXJnSO+l/hkEn/5ODRVpPA=",)"
              R"("invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})");

    const auto decline = SignedCompanionDecline::sign(fixedScope(), hostKey());
    const auto invitation = fixedInvitation();
    EXPECT_NO_THROW(decline.verify(invitation, kDevice, deviceKey().publicKey()));

    const auto otherKey = keyFromSeed(0x33);
    EXPECT_EQ(pairingError([&] { decline.verify(invitation, kDevice, otherKey.publicKey()); }), PairingCode::invalidHostGrant)
        << "made for another proposal's key";
    const auto forged = SignedCompanionDecline::sign(fixedScope(), otherKey);
    EXPECT_EQ(pairingError([&] { forged.verify(invitation, kDevice, deviceKey().publicKey()); }),
              PairingCode::invalidHostGrant);
    auto shortHostKey = invitation;
    shortHostKey.hostPublicKey.resize(31);
    EXPECT_EQ(pairingError([&] { decline.verify(shortHostKey, kDevice, deviceKey().publicKey()); }),
              PairingCode::invalidHostGrant);
}

TEST(EnrollmentResponse, CodesExactlyOneCase)
{
    const auto signedGrant = SignedCompanionGrant::sign(fixedGrant(), kInvitationID, hostKey());
    const auto decline = SignedCompanionDecline::sign(fixedScope(), hostKey());

    const json::Value approved = encode(CompanionEnrollmentResponse{signedGrant});
    EXPECT_EQ(approved.size(), 1u);
    EXPECT_TRUE(approved["approved"].contains("_0"));
    const auto back = json::decodeAs<CompanionEnrollmentResponse>(json::parse(json::write(approved)));
    EXPECT_EQ(std::get<SignedCompanionGrant>(back.value), signedGrant);

    json::Value declined = encode(CompanionEnrollmentResponse{decline});
    declined["note"] = "ignored";
    const auto backDeclined = json::decodeAs<CompanionEnrollmentResponse>(declined);
    EXPECT_EQ(std::get<SignedCompanionDecline>(backDeclined.value).scope, fixedScope());

    const json::Value wrongCount[] = {json::Value::object(), {{"approved", approved["approved"]}, {"declined", 1}}};
    for (const auto &v : wrongCount) {
        try {
            json::decodeAs<CompanionEnrollmentResponse>(v);
            ADD_FAILURE() << "decoded " << v.dump();
        } catch (const json::DecodeError &e) {
            EXPECT_EQ(e.detail(), "Invalid number of keys found, expected one.");
            EXPECT_EQ(e.path(), "(root)");
        }
    }
    const json::Value noValue = {{"approved", {{"grant", 1}}}};
    try {
        json::decodeAs<CompanionEnrollmentResponse>(noValue);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError &e) {
        EXPECT_EQ(e.kind(), json::DecodeError::Kind::Missing);
        EXPECT_EQ(e.path(), "approved._0");
    }
}

TEST(TrafficKey, BothEndsDeriveOneKeyPerGrant)
{
    const auto invitation = fixedInvitation();
    const auto key = invitation.trafficKey(fixedGrant());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : key.bytes())
        hex += {kHex[b >> 4], kHex[b & 0xF]};
    // HKDF-SHA256 over the label, workspace, device, generation and account,
    // salted with the host's and the device's public keys.
    EXPECT_EQ(hex, "5122736ca20512c484931fb29b56e5300d260670ab5a4b59301fbc146290884a");

    auto nextGeneration = fixedGrant();
    nextGeneration.generation = 2;
    EXPECT_NE(invitation.trafficKey(nextGeneration).bytes(), key.bytes());

    const struct
    {
        void (*change)(CompanionGrant &, CompanionPairingInvitation &);
        const char *why;
    } refused[] = {
        {[](auto &g, auto &) { g.workspaceID = kDevice; }, "another workspace"},
        {[](auto &g, auto &) { g.accountID = "Team/acct"; }, "account differing in case"},
        {[](auto &g, auto &) { g.generation = 0; }, "generation 0"},
        {[](auto &g, auto &) { g.revokedAt = CompanionDate{1}; }, "revoked"},
        {[](auto &g, auto &) { g.publicKey.pop_back(); }, "31-byte device key"},
        {[](auto &, auto &i) { i.secret.push_back(0); }, "33-byte secret"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        auto grant = fixedGrant();
        auto from = invitation;
        c.change(grant, from);
        EXPECT_EQ(pairingError([&] { from.trafficKey(grant); }), PairingCode::wrongWorkspace);
    }
}

// The pairing's records as the phone and the computer exchange them over the
// relay, every key of each.
TEST(EnrollmentRecords, TextsArePinned)
{
    using quillmere::test::pinned;
    const std::string grant = R"({"accountID":"team\/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                              R"("generation":1,"publicKey":"AQI=","revokedAt":1.5,"scopes":["answer","stop"],)"
                              R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    const std::string scope = R"({"accountID":"team\/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                              R"("deviceKey":"AwQ=","invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                              R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    const quillmere::test::PinnedText cases[] = {
        pinned<CompanionPairingInvitation>(
            "an invitation", R"({"accountID":"team\/acct","expiresAt":800000600.5,)"
                             R"("hostPublicKey":"AQI=","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                             R"("secret":"\/\/8=","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})"),
        pinned<CompanionEnrollmentProposal>(
            "a proposal", R"({"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                          R"("devicePublicKey":"AQI=","invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                          R"("invitationProof":"BQY=","name":"Ada’s phone","signature":"AwQ="})"),
        pinned<SignedCompanionGrant>("a signed grant",
                                     R"({"grant":)" + grant
                                         + R"(,"invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                                           R"("signature":"BQY="})"),
        pinned<SignedCompanionDecline>("a signed decline", R"({"scope":)" + scope + R"(,"signature":"BQY="})"),
        pinned<CompanionEnrollmentResponse>("an approval",
                                            R"({"approved":{"_0":{"grant":)" + grant
                                                + R"(,"invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                                                  R"("signature":"BQY="}}})"),
        pinned<CompanionEnrollmentResponse>("a decline",
                                            R"({"declined":{"_0":{"scope":)" + scope + R"(,"signature":"BQY="}}})"),
    };
    quillmere::test::expectPinned(cases);
}

} // namespace pairwell::test
