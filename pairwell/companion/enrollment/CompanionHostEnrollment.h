#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Uuid.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pairwell {

// The computer's whole pairing state for one workspace of one account: its
// signing key, the device registry, each device's traffic key and the answers
// and revocations still to deliver. Every changing operation either succeeds
// completely or leaves the state as it was.
class CompanionHostEnrollment
{
public:
    static constexpr double kAnswerGraceSeconds = 300;
    static constexpr double kRevocationLifetimeSeconds = 86400;

    struct Credentials
    {
        CompanionGrant grant;
        crypto::SecretBytes trafficKey; // 32 bytes
    };

    // A new state with a fresh signing key and no devices.
    CompanionHostEnrollment(const Uuid &workspaceID, std::string accountID);

    const CompanionDeviceRegistry &registry() const { return m_registry; }
    const std::vector<CompanionControlRecord> &pendingResponses() const { return m_pendingResponses; }

    CompanionPairingInvitation invitation(CompanionDate now) const;
    // The proposal inside an enrollment request for the open invitation, after
    // the request checks; throws CompanionPairingError or the checks' errors.
    CompanionEnrollmentProposal proposal(const CompanionControlRecord &request,
                                         const CompanionPairingInvitation &invitation, CompanionDate now) const;
    // Grants the requesting device, keeps its traffic key and queues the
    // signed grant as the answer to the request.
    // `relayUser`: the relay user the request named as its writer.
    void approve(const CompanionControlRecord &request, const CompanionPairingInvitation &invitation,
                 const std::set<CompanionCommandScope> &scopes, CompanionDate now,
                 std::optional<std::string> relayUser = std::nullopt);
    // Spends the invitation and queues a signed decline as the answer.
    void decline(const CompanionControlRecord &request, const CompanionPairingInvitation &invitation,
                 CompanionDate now);
    // Drops the pending record equal to `record` in every field.
    void markDelivered(const CompanionControlRecord &record);
    // Seals a revocation under the device's key, then forgets the key and
    // marks the grant revoked. An unknown or revoked device is left alone.
    void revoke(const Uuid &deviceID, CompanionDate now);
    // The device's grant in force and its traffic key, or revokedDevice.
    Credentials credentials(const Uuid &deviceID) const;
    // The key that signs everything the computer issues to its devices.
    crypto::Ed25519PrivateKey hostKey() const;

    // The computer's pin for one device, and a device's pin for the computer,
    // at `now`.
    CompanionControlRecord advertiseNearbyPin(crypto::ByteView pin, const Uuid &deviceID,
                                              CompanionDate now = CompanionDate::now()) const;
    CompanionNearbyPin readNearbyPin(const CompanionControlRecord &record,
                                     CompanionDate now = CompanionDate::now()) const;

private:
    CompanionHostEnrollment(crypto::SecretBytes signingKey, CompanionDeviceRegistry registry);

    void queue(const CompanionEnrollmentResponse &response, const CompanionControlRecord &request, CompanionDate now);

    friend CompanionHostEnrollment decode(const json::Value &, const json::Path &, json::Tag<CompanionHostEnrollment>);
    friend json::Value encode(const CompanionHostEnrollment &enrollment);

    crypto::SecretBytes m_signingKey; // the 32-byte Ed25519 seed
    CompanionDeviceRegistry m_registry;
    std::map<Uuid, crypto::SecretBytes> m_deviceTrafficKeys;
    std::vector<CompanionControlRecord> m_pendingResponses;
};

CompanionHostEnrollment decode(const json::Value &v, const json::Path &p, json::Tag<CompanionHostEnrollment>);
json::Value encode(const CompanionHostEnrollment &enrollment);

} // namespace pairwell
