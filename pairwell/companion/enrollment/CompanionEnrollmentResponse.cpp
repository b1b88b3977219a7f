#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"

#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/enrollment/PairingPayload.h"

#include <algorithm>
#include <vector>

namespace pairwell {

namespace {

[[noreturn]] void refuseHostGrant()
{
    throw CompanionPairingError(CompanionPairingError::Code::invalidHostGrant);
}

json::Bytes signWith(const crypto::Ed25519PrivateKey &key, const json::Bytes &payload)
{
    const auto signature = key.sign(payload);
    return {signature.begin(), signature.end()};
}

// The statement's single case key and its "_0" value.
json::Value wrapCase(std::string_view name, json::Value value)
{
    return {{std::string(name), {{"_0", std::move(value)}}}};
}

} // namespace

json::Bytes SignedCompanionGrant::payload(const CompanionGrant &grant, const Uuid &invitationID)
{
    // Sorted wire strings: the order in which a set happens to be walked must
    // never reach signed bytes.
    std::vector<std::string> scopes;
    for (const CompanionCommandScope scope : grant.scopes)
        scopes.emplace_back(json::textOf(scope));
    std::sort(scopes.begin(), scopes.end());
    const json::Value material = {{"invitationID", encode(invitationID)},
                                  {"workspaceID", encode(grant.workspaceID)},
                                  {"deviceID", encode(grant.deviceID)},
                                  {"accountID", grant.accountID},
                                  {"generation", grant.generation},
                                  {"publicKey", encodeBytes(grant.publicKey)},
                                  {"scopes", scopes}};
    return enrollment::pairingPayload(enrollment::kGrantLabel, material);
}

SignedCompanionGrant SignedCompanionGrant::sign(CompanionGrant grant, const Uuid &invitationID,
                                                const crypto::Ed25519PrivateKey &hostKey)
{
    json::Bytes signature = signWith(hostKey, payload(grant, invitationID));
    return SignedCompanionGrant{
        .grant = std::move(grant), .invitationID = invitationID, .signature = std::move(signature)};
}

CompanionGrant SignedCompanionGrant::verified(const CompanionPairingInvitation &invitation, const Uuid &deviceID,
                                              crypto::ByteView devicePublicKey) const
{
    if (invitationID != invitation.id || grant.workspaceID != invitation.workspaceID
        || grant.accountID != invitation.accountID || grant.deviceID != deviceID
        || !std::ranges::equal(grant.publicKey, devicePublicKey) || grant.generation < 1 || grant.revokedAt
        || invitation.hostPublicKey.size() != crypto::kEd25519PublicKeySize)
        refuseHostGrant();
    if (!crypto::ed25519Verify(invitation.hostPublicKey, payload(grant, invitationID), signature))
        refuseHostGrant();
    return grant;
}

json::Bytes SignedCompanionDecline::payload(const Scope &scope)
{
    return enrollment::pairingPayload(enrollment::kDeclineLabel, json::encodeFields(scope));
}

SignedCompanionDecline SignedCompanionDecline::sign(Scope scope, const crypto::Ed25519PrivateKey &hostKey)
{
    json::Bytes signature = signWith(hostKey, payload(scope));
    return SignedCompanionDecline{.scope = std::move(scope), .signature = std::move(signature)};
}

void SignedCompanionDecline::verify(const CompanionPairingInvitation &invitation, const Uuid &deviceID,
                                    crypto::ByteView deviceKey) const
{
    const Scope expected{.invitationID = invitation.id,
                         .workspaceID = invitation.workspaceID,
                         .accountID = invitation.accountID,
                         .deviceID = deviceID,
                         .deviceKey = {deviceKey.begin(), deviceKey.end()}};
    if (scope != expected || invitation.hostPublicKey.size() != crypto::kEd25519PublicKeySize)
        refuseHostGrant();
    if (!crypto::ed25519Verify(invitation.hostPublicKey, payload(scope), signature))
        refuseHostGrant();
}

json::Value encode(const SignedCompanionGrant &signedGrant)
{
    return json::encodeFields(signedGrant);
}

json::Value encode(const SignedCompanionDecline &decline)
{
    return json::encodeFields(decline);
}

CompanionEnrollmentResponse decode(const json::Value &v, const json::Path &p, json::Tag<CompanionEnrollmentResponse>)
{
    const json::Object o(v, p);
    const json::Value *approved = o.find("approved");
    const json::Value *declined = o.find("declined");
    if ((approved != nullptr) == (declined != nullptr))
        json::fail(json::DecodeError::Kind::WrongType, p, "Invalid number of keys found, expected one.");
    const std::string_view name = approved ? "approved" : "declined";
    const json::Path casePath(p, name);
    const json::Object value(approved ? *approved : *declined, casePath);
    if (approved)
        return {value.required<SignedCompanionGrant>("_0")};
    return {value.required<SignedCompanionDecline>("_0")};
}

json::Value encode(const CompanionEnrollmentResponse &response)
{
    if (const auto *grant = std::get_if<SignedCompanionGrant>(&response.value))
        return wrapCase("approved", encode(*grant));
    return wrapCase("declined", encode(std::get<SignedCompanionDecline>(response.value)));
}

} // namespace pairwell
