#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"

#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/core/TextMeasures.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/enrollment/PairingPayload.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>

namespace pairwell {

namespace {

[[noreturn]] void refuse()
{
    throw CompanionPairingError(CompanionPairingError::Code::invalidProposal);
}

// Well-formed UTF-8 holding no control (Cc) or format (Cf) character: no tab
// or line break inside, no zero-width joiner, no bidirectional mark.
bool isPrintableText(std::string_view name)
{
    const auto points = unicode::decodeUtf8(name);
    return points && std::ranges::none_of(*points, unicode::isControl);
}

json::Bytes proposalPayload(const CompanionPairingInvitation &invitation, const Uuid &deviceID, std::string_view name,
                            const json::Bytes &publicKey)
{
    using Proposal = CompanionEnrollmentProposal;
    if (name.empty() || text::utf16Length(name) > Proposal::kMaximumNameUtf16Units || !isPrintableText(name))
        refuse();
    if (invitation.accountID.empty() || invitation.accountID.size() > Proposal::kMaximumAccountBytes)
        refuse();
    if (invitation.hostPublicKey.size() != crypto::kEd25519PublicKeySize
        || invitation.secret.size() != kCompanionPairingSecretSize)
        refuse();
    const json::Value material = {
        {"invitationID", encode(invitation.id)}, {"workspaceID", encode(invitation.workspaceID)},
        {"accountID", invitation.accountID},     {"hostKey", encodeBytes(invitation.hostPublicKey)},
        {"deviceID", encode(deviceID)},          {"deviceName", std::string(name)},
        {"deviceKey", encodeBytes(publicKey)}};
    return enrollment::pairingPayload(enrollment::kProposalLabel, material);
}

} // namespace

CompanionEnrollmentProposal CompanionEnrollmentProposal::make(const CompanionPairingInvitation &invitation,
                                                              const Uuid &deviceID, std::string_view name,
                                                              const crypto::Ed25519PrivateKey &deviceKey)
{
    CompanionEnrollmentProposal proposal{
        .invitationID = invitation.id,
        .deviceID = deviceID,
        .name = std::string(unicode::trimWhitespaceAndNewlines(name)),
        .devicePublicKey = {deviceKey.publicKey().begin(), deviceKey.publicKey().end()},
        .signature = {},
        .invitationProof = {}};
    const json::Bytes payload = proposalPayload(invitation, deviceID, proposal.name, proposal.devicePublicKey);
    const auto signature = deviceKey.sign(payload);
    const auto proof = crypto::hmacSha256(invitation.secret, payload);
    proposal.signature.assign(signature.begin(), signature.end());
    proposal.invitationProof.assign(proof.begin(), proof.end());
    return proposal;
}

void CompanionEnrollmentProposal::validate(const CompanionPairingInvitation &invitation) const
{
    if (invitationID != invitation.id || devicePublicKey.size() != crypto::kEd25519PublicKeySize)
        refuse();
    // The stored name is checked as it came: trimming again would accept
    // bytes the device never signed.
    const json::Bytes payload = proposalPayload(invitation, deviceID, name, devicePublicKey);
    const auto expectedProof = crypto::hmacSha256(invitation.secret, payload);
    if (!crypto::constantTimeEqual(expectedProof, invitationProof))
        refuse();
    if (!crypto::ed25519Verify(devicePublicKey, payload, signature))
        refuse();
}

json::Value encode(const CompanionEnrollmentProposal &proposal)
{
    return json::encodeFields(proposal);
}

} // namespace pairwell
