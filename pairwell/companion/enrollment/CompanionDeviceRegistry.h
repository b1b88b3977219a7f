#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pairwell {

// The computer's record of the devices paired with one workspace of one
// account, and of the invitations already answered. The only place that
// makes grants. Every changing call either succeeds or changes nothing.
class CompanionDeviceRegistry
{
public:
    struct Device
    {
        std::string name;
        CompanionGrant grant; // carries revokedAt once revoked
        // The relay user its enrollment request named as its writer: the
        // records written to it name that user, the one phone user that may
        // delete them. None for a device paired before relays named users.
        std::optional<std::string> relayUser;
        const Uuid &id() const { return grant.deviceID; }
    };

    CompanionDeviceRegistry(const Uuid &workspaceID, std::string accountID);

    const Uuid &workspaceID() const { return m_workspaceID; }
    const std::string &accountID() const { return m_accountID; }
    // Oldest approval first; a revoked device stays until approved again.
    const std::vector<Device> &devices() const { return m_devices; }

    // Checks the invitation (this registry's and this host's, live, unspent),
    // the scopes and the proposal, then grants the device its next generation
    // and spends the invitation. Throws CompanionPairingError or the
    // proposal's own refusal.
    SignedCompanionGrant approve(const CompanionEnrollmentProposal &proposal,
                                 const CompanionPairingInvitation &invitation,
                                 const std::set<CompanionCommandScope> &scopes,
                                 const crypto::Ed25519PrivateKey &hostKey, CompanionDate now,
                                 std::optional<std::string> relayUser = std::nullopt);
    // Spends an invitation whose request was declined, so it is answered once.
    void consumeDeclinedInvitation(const CompanionPairingInvitation &invitation, CompanionDate now);

    // The first entry's grant for the device, revoked or not.
    std::optional<CompanionGrant> grant(const Uuid &deviceID) const;
    // Marks the device's grant revoked; an unknown or already revoked device
    // keeps its state.
    void revoke(const Uuid &deviceID, CompanionDate now);

private:
    void checkInvitation(const CompanionPairingInvitation &invitation, CompanionDate now) const;
    void recordDecision(const CompanionPairingInvitation &invitation, CompanionDate now);

    friend CompanionDeviceRegistry decode(const json::Value &, const json::Path &, json::Tag<CompanionDeviceRegistry>);
    friend json::Value encode(const CompanionDeviceRegistry &registry);

    Uuid m_workspaceID;
    std::string m_accountID;
    std::vector<Device> m_devices;
    // Each spent invitation with its own expiry: an entry only has to outlive
    // its invitation.
    std::map<Uuid, CompanionDate> m_usedInvitations;
};

constexpr auto fieldsOf(json::Tag<CompanionDeviceRegistry::Device>)
{
    using T = CompanionDeviceRegistry::Device;
    return std::tuple{json::field("name", &T::name), json::field("grant", &T::grant),
                      json::field("relayUser", &T::relayUser)};
}

CompanionDeviceRegistry decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDeviceRegistry>);
json::Value encode(const CompanionDeviceRegistry &registry);

} // namespace pairwell
