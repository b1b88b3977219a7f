#include "EnrollmentFixtures.h"
#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"
#include "pairwell/json/Write.h"
#include "tests/support/PinnedText.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using PairingCode = CompanionPairingError::Code;
using Scope = CompanionCommandScope;

namespace {

const std::set<Scope> kRegistryScopes{Scope::message, Scope::stop};

// A live invitation of the registry's workspace, and a proposal answering it.
struct Offer
{
    CompanionPairingInvitation invitation;
    CompanionEnrollmentProposal proposal;
};

Offer offer(const Uuid &device = kDevice, std::string_view name = "Ada", CompanionDate now = kNow)
{
    auto invitation = CompanionPairingInvitation::make(kWorkspace, kAccount, hostKey(), now);
    auto proposal = CompanionEnrollmentProposal::make(invitation, device, name, deviceKey());
    return {std::move(invitation), std::move(proposal)};
}

struct RegistryTest : ::testing::Test
{
    CompanionDeviceRegistry registry{kWorkspace, kAccount};

    SignedCompanionGrant approve(const Offer &o, CompanionDate now = kNow,
                                 const std::set<Scope> &scopes = kRegistryScopes)
    {
        return registry.approve(o.proposal, o.invitation, scopes, hostKey(), now);
    }

    // A refused call must leave the registry exactly as it was.
    template <class F> std::optional<PairingCode> refusal(F &&f)
    {
        const std::string before = json::write(encode(registry));
        const auto error = pairingError(std::forward<F>(f));
        EXPECT_EQ(json::write(encode(registry)), before);
        return error;
    }
};

} // namespace

TEST_F(RegistryTest, ApprovalChecksTheInvitationFirst)
{
    const Offer o = offer();
    const CompanionDate expiry = o.invitation.expiresAt;
    const auto approveAt = [&](CompanionDate now) { return refusal([&] { approve(o, now); }); };
    EXPECT_EQ(approveAt(expiry), PairingCode::expired);
    EXPECT_EQ(approveAt(expiry.addingSeconds(-300.001)), PairingCode::expired) << "expiry too far ahead";

    CompanionDeviceRegistry otherAccount{kWorkspace, "other"};
    EXPECT_EQ(pairingError([&] { otherAccount.approve(o.proposal, o.invitation, kRegistryScopes, hostKey(), kNow); }),
              PairingCode::wrongWorkspace);
    EXPECT_EQ(refusal([&] { registry.approve(o.proposal, o.invitation, kRegistryScopes, keyFromSeed(0x33), kNow); }),
              PairingCode::wrongWorkspace)
        << "the invitation carries another host's key";
    auto tampered = o.proposal;
    tampered.name = "Eve";
    EXPECT_EQ(refusal([&] { registry.approve(tampered, o.invitation, kRegistryScopes, hostKey(), kNow); }),
              PairingCode::invalidProposal);

    EXPECT_EQ(refusal([&] { approve(o, kNow, {}); }), PairingCode::invalidProposal) << "no scopes";
    const auto signedGrant = approve(o, expiry.addingSeconds(-300));
    EXPECT_EQ(signedGrant.grant.generation, 1) << "an invitation exactly 300 s ahead is live; no scopes spent nothing";
    EXPECT_EQ(signedGrant.grant.scopes, kRegistryScopes);
    EXPECT_EQ(signedGrant.verified(o.invitation, kDevice, deviceKey().publicKey()), signedGrant.grant);

    EXPECT_EQ(refusal([&] { approve(o); }), PairingCode::invitationUsed);
    EXPECT_EQ(refusal([&] { approve(o, kNow, {}); }), PairingCode::invitationUsed) << "spent outranks no scopes";
    EXPECT_EQ(refusal([&] { registry.consumeDeclinedInvitation(o.invitation, kNow); }), PairingCode::invitationUsed);
}

TEST_F(RegistryTest, DeclineSpendsTheInvitation)
{
    Offer o = offer();
    o.invitation.expiresAt = kNow.addingSeconds(3600);
    EXPECT_EQ(refusal([&] { registry.consumeDeclinedInvitation(o.invitation, o.invitation.expiresAt); }),
              PairingCode::expired);
    registry.consumeDeclinedInvitation(o.invitation, kNow); // an hour ahead is fine here
    EXPECT_EQ(refusal([&] { registry.consumeDeclinedInvitation(o.invitation, kNow); }), PairingCode::invitationUsed);
    const Offer fresh = offer();
    auto reused = fresh;
    reused.invitation.id = o.invitation.id;
    EXPECT_EQ(refusal([&] { approve(reused); }), PairingCode::invitationUsed);
    CompanionDeviceRegistry other{kDevice, kAccount};
    EXPECT_EQ(pairingError([&] { other.consumeDeclinedInvitation(fresh.invitation, kNow); }), PairingCode::wrongWorkspace);
    EXPECT_TRUE(registry.devices().empty());
}

TEST_F(RegistryTest, GenerationsGrowAcrossReapprovalAndRevocation)
{
    const Uuid second = uuid("11111111-2222-4333-8444-555555555555");
    approve(offer(kDevice, "Ada"));
    approve(offer(second, "Bob"));
    EXPECT_EQ(approve(offer(kDevice, "Ada’s new phone")).grant.generation, 2);
    ASSERT_EQ(registry.devices().size(), 2u);
    EXPECT_EQ(registry.devices()[0].id(), second);
    EXPECT_EQ(registry.devices()[1].name, "Ada’s new phone") << "re-approval moves the device to the end";

    const CompanionDate revokedAt = kNow.addingSeconds(10);
    registry.revoke(kDevice, revokedAt);
    registry.revoke(kDevice, revokedAt.addingSeconds(50));
    registry.revoke(uuid("99999999-2222-4333-8444-555555555555"), revokedAt);
    EXPECT_EQ(registry.grant(kDevice)->revokedAt, revokedAt) << "the first revocation date stays";
    EXPECT_EQ(registry.devices()[1].name, "Ada’s new phone") << "a revoked device keeps its place and name";

    const auto again = approve(offer(kDevice, "Ada"));
    EXPECT_EQ(again.grant.generation, 3);
    EXPECT_FALSE(again.grant.revokedAt.has_value());
    EXPECT_EQ(registry.grant(kDevice), again.grant);
    EXPECT_FALSE(registry.grant(second)->revokedAt.has_value());
}

TEST_F(RegistryTest, StoredDuplicatesAndSpentInvitationsFollowTheirRules)
{
    approve(offer());
    json::Value stored = encode(registry);
    // Two entries for one device, the first revoked: only stored data can hold this.
    json::Value first = stored["devices"][0];
    first["grant"]["generation"] = 7;
    first["grant"]["revokedAt"] = 5.0;
    stored["devices"].insert(stored["devices"].begin(), first);
    auto loaded = json::decodeAs<CompanionDeviceRegistry>(json::parse(json::write(stored)));
    EXPECT_EQ(loaded.grant(kDevice)->generation, 7);
    loaded.revoke(kDevice, kNow);
    EXPECT_EQ(loaded.devices()[1].grant.revokedAt, kNow) << "revoke acts on the first unrevoked entry";
    EXPECT_EQ(loaded.devices()[0].grant.revokedAt, CompanionDate{5});
    const Offer o = offer();
    const auto next = loaded.approve(o.proposal, o.invitation, kRegistryScopes, hostKey(), kNow);
    EXPECT_EQ(next.grant.generation, 8);
    EXPECT_EQ(loaded.devices().size(), 1u) << "approval removes every entry of the device";

    // A spent invitation whose recorded expiry equals the next decision's time is dropped then.
    const Offer early = offer(kDevice, "Ada", kNow);
    CompanionDeviceRegistry r{kWorkspace, kAccount};
    r.consumeDeclinedInvitation(early.invitation, kNow);
    const CompanionDate later = early.invitation.expiresAt;
    r.consumeDeclinedInvitation(offer(kDevice, "Ada", later).invitation, later);
    EXPECT_FALSE(encode(r)["usedInvitations"].contains(early.invitation.id.text()));
    EXPECT_EQ(encode(r)["usedInvitations"].size(), 1u);
}

TEST_F(RegistryTest, JsonNeedsEveryKeyAndReadsBackWhatItWrote)
{
    approve(offer());
    const json::Value v = encode(registry);
    const auto back = json::decodeAs<CompanionDeviceRegistry>(json::parse(json::write(v)));
    EXPECT_EQ(json::write(encode(back)), json::write(v));

    json::Value noUsed = v;
    noUsed.erase("usedInvitations");
    json::Value noName = v;
    noName["devices"][0].erase("name");
    json::Value badKey = v;
    badKey["usedInvitations"]["not-a-uuid"] = 1.0;
    for (const auto &bad : {noUsed, noName, badKey})
        EXPECT_THROW(json::decodeAs<CompanionDeviceRegistry>(bad), json::DecodeError);
}

// The registry as the computer stores it: a device with the relay user it
// named and one paired before relays named users, and a spent invitation.
TEST(RegistryText, IsPinned)
{
    const std::string grant = R"({"accountID":"team\/acct","deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                              R"("generation":2,"publicKey":"AQI=","scopes":["message","stop"],)"
                              R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    const std::string revoked = R"({"accountID":"team\/acct","deviceID":"11111111-2222-4333-8444-555555555555",)"
                                R"("generation":1,"publicKey":"AwQ=","revokedAt":787000000.5,"scopes":[],)"
                                R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})";
    const quillmere::test::PinnedText cases[] = {
        quillmere::test::pinned<CompanionDeviceRegistry>(
            "a registry",
            R"({"accountID":"team\/acct","devices":[{"grant":)" + grant
                + R"(,"name":"Ada’s phone","relayUser":"phone"},{"grant":)" + revoked
                + R"(,"name":"Bob"}],"usedInvitations":{"6F9619FF-8B86-D011-B42D-00C04FC964FF":800000600.5},)"
                  R"("workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})"),
    };
    quillmere::test::expectPinned(cases);
}

} // namespace pairwell::test
