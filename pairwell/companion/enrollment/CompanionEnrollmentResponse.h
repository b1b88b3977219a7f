#pragma once

#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <variant>

namespace pairwell {

// The computer's signed grant for one device, answering one invitation.
struct SignedCompanionGrant
{
    CompanionGrant grant;
    Uuid invitationID;
    json::Bytes signature;

    // The bytes the signature covers: the grant label and the canonical JSON of
    // the grant's identity, key and sorted scopes. `revokedAt` is not signed.
    static json::Bytes payload(const CompanionGrant &grant, const Uuid &invitationID);
    static SignedCompanionGrant sign(CompanionGrant grant, const Uuid &invitationID,
                                     const crypto::Ed25519PrivateKey &hostKey);

    // The device's check of the grant against its invitation, id and key; the
    // grant on success, CompanionPairingError::invalidHostGrant otherwise.
    CompanionGrant verified(const CompanionPairingInvitation &invitation, const Uuid &deviceID,
                            crypto::ByteView devicePublicKey) const;

    friend bool operator==(const SignedCompanionGrant &, const SignedCompanionGrant &) = default;
};

// The computer's signed refusal of one proposal.
struct SignedCompanionDecline
{
    // What the refusal is about: one invitation and one device key.
    struct Scope
    {
        Uuid invitationID;
        Uuid workspaceID;
        std::string accountID;
        Uuid deviceID;
        json::Bytes deviceKey;
        friend bool operator==(const Scope &, const Scope &) = default;
    };

    Scope scope;
    json::Bytes signature;

    static json::Bytes payload(const Scope &scope);
    static SignedCompanionDecline sign(Scope scope, const crypto::Ed25519PrivateKey &hostKey);

    // Returns when the decline is genuine and meant for this device and
    // invitation; throws CompanionPairingError::invalidHostGrant otherwise.
    void verify(const CompanionPairingInvitation &invitation, const Uuid &deviceID, crypto::ByteView deviceKey) const;
};

// The computer's answer to one enrollment request.
struct CompanionEnrollmentResponse
{
    std::variant<SignedCompanionGrant, SignedCompanionDecline> value;
};

constexpr auto fieldsOf(json::Tag<SignedCompanionGrant>)
{
    using json::field;
    using T = SignedCompanionGrant;
    return std::tuple{field("grant", &T::grant), field("invitationID", &T::invitationID),
                      field("signature", &T::signature, json::base64)};
}
json::Value encode(const SignedCompanionGrant &signedGrant);
constexpr auto fieldsOf(json::Tag<SignedCompanionDecline::Scope>)
{
    using json::field;
    using T = SignedCompanionDecline::Scope;
    return std::tuple{field("invitationID", &T::invitationID), field("workspaceID", &T::workspaceID),
                      field("accountID", &T::accountID), field("deviceID", &T::deviceID),
                      field("deviceKey", &T::deviceKey, json::base64)};
}
constexpr auto fieldsOf(json::Tag<SignedCompanionDecline>)
{
    using json::field;
    using T = SignedCompanionDecline;
    return std::tuple{field("scope", &T::scope), field("signature", &T::signature, json::base64)};
}
json::Value encode(const SignedCompanionDecline &decline);
// One key, "approved" or "declined", holding {"_0": the signed statement}.
CompanionEnrollmentResponse decode(const json::Value &v, const json::Path &p, json::Tag<CompanionEnrollmentResponse>);
json::Value encode(const CompanionEnrollmentResponse &response);

} // namespace pairwell
