#include "EnrollmentFixtures.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/PairingPayload.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using PairingCode = CompanionPairingError::Code;

namespace {

CompanionEnrollmentProposal makeProposal(const CompanionPairingInvitation &invitation, std::string_view name)
{
    return CompanionEnrollmentProposal::make(invitation, kDevice, name, deviceKey());
}

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(EnrollmentProposal, SignsAndAuthenticatesTheTrimmedNameInTheFixedForm)
{
    const auto invitation = fixedInvitation();
    const auto proposal = makeProposal(invitation, "  Ada’s phone\n");
    EXPECT_EQ(proposal.name, "Ada’s phone");
    EXPECT_EQ(proposal.invitationID, kInvitationID);
    EXPECT_EQ(proposal.devicePublicKey, bytesOf(deviceKey().publicKey()));

    // The label, then the material with sorted keys and "/" left as it is.
    const std::string golden =
        std::string("Quillmere companion pairing proposal v2\0", 40)
        + R"({"accountID":"team/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
          R"("deviceKey":"oJql9HpnWYAv+VX43C0qFKXJnSO+l/hkEn/5ODRVpPA=","deviceName":"Ada’s phone",)"
          R"("hostKey":"0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc=",)"
          R"("invitationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    EXPECT_TRUE(crypto::ed25519Verify(proposal.devicePublicKey, crypto::view(golden), proposal.signature));
    const auto proof = crypto::hmacSha256(invitation.secret, crypto::view(golden));
    EXPECT_EQ(proposal.invitationProof, json::Bytes(proof.begin(), proof.end()));
    EXPECT_NO_THROW(proposal.validate(invitation));

    const auto decoded = json::decodeAs<CompanionEnrollmentProposal>(encode(proposal));
    EXPECT_EQ(decoded, proposal);
    auto resigned = proposal;
    resigned.signature.back() ^= 1;
    EXPECT_FALSE(resigned == proposal);
}

TEST(EnrollmentProposal, NameLimits)
{
    const std::string emoji = "\U0001F600";
    const struct
    {
        std::string name;
        bool accepted;
        const char *why;
    } cases[] = {
        {"Ada phone", true, "inner space stays"},
        {repeat("a", 64), true, "64 units"},
        {repeat("a", 65), false, "65 units"},
        {repeat(emoji, 32), true, "32 astral characters are 64 units"},
        {repeat(emoji, 33), false, "33 astral characters"},
        {"", false, "empty"},
        {" \t\u2029\n", false, "blank only"},
        {"Ada\tphone", false, "inner tab"},
        {"Ada\nphone", false, "inner line break"},
        {"\U0001F469\u200D\U0001F4BB", false, "zero-width joiner"},
        {"Ada\u200Fphone", false, "bidirectional mark"},
        {"Ada\xFFphone", false, "not UTF-8"},
    };
    const auto invitation = fixedInvitation();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto error = pairingError([&] { makeProposal(invitation, c.name).validate(invitation); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(PairingCode::invalidProposal));
    }
}

TEST(EnrollmentProposal, InvitationLimitsApplyToMakingAndValidating)
{
    const auto good = fixedInvitation();
    const auto proposal = makeProposal(good, "Ada");
    const struct
    {
        void (*change)(CompanionPairingInvitation &);
        bool accepted;
        const char *why;
    } cases[] = {
        {[](CompanionPairingInvitation &i) { i.accountID = std::string(160, 'a'); }, true, "160-byte account"},
        {[](CompanionPairingInvitation &i) { i.accountID = std::string(161, 'a'); }, false, "161-byte account"},
        {[](CompanionPairingInvitation &i) { i.accountID.clear(); }, false, "empty account"},
        {[](CompanionPairingInvitation &i) { i.secret.pop_back(); }, false, "31-byte secret"},
        {[](CompanionPairingInvitation &i) { i.secret.push_back(0); }, false, "33-byte secret"},
        {[](CompanionPairingInvitation &i) { i.hostPublicKey.pop_back(); }, false, "31-byte host key"},
        {[](CompanionPairingInvitation &i) { i.hostPublicKey.push_back(0); }, false, "33-byte host key"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto invitation = good;
        c.change(invitation);
        const auto expected = c.accepted ? std::nullopt : std::optional(PairingCode::invalidProposal);
        EXPECT_EQ(pairingError([&] { makeProposal(invitation, "Ada"); }), expected);
        // A proposal made under the good invitation, checked against the changed one.
        if (!c.accepted) {
            EXPECT_EQ(pairingError([&] { proposal.validate(invitation); }), PairingCode::invalidProposal);
        }
    }
}

TEST(EnrollmentProposal, ValidationRefusesEveryTamperedField)
{
    const auto invitation = fixedInvitation();
    const auto good = makeProposal(invitation, "Ada");
    const struct
    {
        void (*change)(CompanionEnrollmentProposal &, CompanionPairingInvitation &);
        const char *why;
    } cases[] = {
        {[](auto &, auto &i) { i.id = kDevice; }, "another invitation"},
        {[](auto &, auto &i) { i.secret[0] ^= 1; }, "same invitation id, another secret"},
        {[](auto &p, auto &) { p.name = "Eve"; }, "name changed after signing"},
        {[](auto &p, auto &) { p.deviceID = kWorkspace; }, "device id changed after signing"},
        {[](auto &p, auto &) { p.devicePublicKey.pop_back(); }, "31-byte device key"},
        {[](auto &p, auto &) { p.devicePublicKey = bytesOf(keyFromSeed(0x33).publicKey()); }, "another device key"},
        {[](auto &p, auto &) { p.signature[5] ^= 1; }, "signature flipped"},
        {[](auto &p, auto &) { p.invitationProof[0] ^= 1; }, "proof flipped"},
        {[](auto &p, auto &) { p.invitationProof.pop_back(); }, "proof cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        auto proposal = good;
        auto against = invitation;
        c.change(proposal, against);
        EXPECT_EQ(pairingError([&] { proposal.validate(against); }), PairingCode::invalidProposal);
    }
}

TEST(EnrollmentProposal, StoredNameIsValidatedAsItCame)
{
    // A proposal from another implementation that signed its name untrimmed.
    const auto invitation = fixedInvitation();
    auto proposal = makeProposal(invitation, "Ada");
    proposal.name = " Ada ";
    const json::Value material = {{"invitationID", encode(invitation.id)},
                                  {"workspaceID", encode(invitation.workspaceID)},
                                  {"accountID", invitation.accountID},
                                  {"hostKey", json::base64Encode(invitation.hostPublicKey)},
                                  {"deviceID", encode(kDevice)},
                                  {"deviceName", proposal.name},
                                  {"deviceKey", json::base64Encode(proposal.devicePublicKey)}};
    const json::Bytes payload = enrollment::pairingPayload(enrollment::kProposalLabel, material);
    const auto signature = deviceKey().sign(payload);
    const auto proof = crypto::hmacSha256(invitation.secret, payload);
    proposal.signature.assign(signature.begin(), signature.end());
    proposal.invitationProof.assign(proof.begin(), proof.end());
    EXPECT_NO_THROW(proposal.validate(invitation));
}

TEST(EnrollmentProposal, DecodingNeedsEveryKey)
{
    json::Value v = encode(makeProposal(fixedInvitation(), "Ada"));
    v.erase("invitationProof");
    EXPECT_THROW(json::decodeAs<CompanionEnrollmentProposal>(v), json::DecodeError);
}

} // namespace pairwell::test
