#pragma once

#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <string>
#include <string_view>

namespace pairwell {

// The phone's request to pair: its id, name and public key, signed with that
// key (it holds the key) and authenticated with the invitation's secret (it
// read this very invitation).
struct CompanionEnrollmentProposal
{
    static constexpr std::size_t kMaximumNameUtf16Units = 64;
    static constexpr std::size_t kMaximumAccountBytes = 160;

    Uuid invitationID;
    Uuid deviceID;
    std::string name; // trimmed when the proposal is made
    json::Bytes devicePublicKey;
    json::Bytes signature;
    json::Bytes invitationProof;

    // Trims the name, then signs and authenticates the proposal payload.
    // Throws CompanionPairingError::invalidProposal when the name or the
    // invitation breaks a limit.
    static CompanionEnrollmentProposal make(const CompanionPairingInvitation &invitation, const Uuid &deviceID,
                                            std::string_view name, const crypto::Ed25519PrivateKey &deviceKey);

    // The computer's check of a received proposal against the invitation it
    // issued; throws CompanionPairingError::invalidProposal. Expiry, reuse and
    // workspace are the registry's and the request record's checks.
    void validate(const CompanionPairingInvitation &invitation) const;

    friend bool operator==(const CompanionEnrollmentProposal &, const CompanionEnrollmentProposal &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionEnrollmentProposal>)
{
    using json::field;
    using T = CompanionEnrollmentProposal;
    return std::tuple{field("invitationID", &T::invitationID),
                      field("deviceID", &T::deviceID),
                      field("name", &T::name),
                      field("devicePublicKey", &T::devicePublicKey, json::base64),
                      field("signature", &T::signature, json::base64),
                      field("invitationProof", &T::invitationProof, json::base64)};
}
json::Value encode(const CompanionEnrollmentProposal &proposal);

} // namespace pairwell
