#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"

#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/json/Write.h"

namespace pairwell {

namespace {

// How far the computer's clock may lag the phone's when it answers.
constexpr double kAnswerClockSkewSeconds = 60;
constexpr double kAnswerGraceSeconds = 300;

} // namespace

CompanionDeviceEnrollment::CompanionDeviceEnrollment(std::string_view code, const Uuid &workspaceID,
                                                     std::string_view accountID, const Uuid &deviceID,
                                                     std::string_view name, CompanionDate now)
    : m_deviceID(deviceID), m_invitation(CompanionPairingCode::decode(code, workspaceID, accountID, now))
{
    const auto key = crypto::Ed25519PrivateKey::generate();
    const auto proposal = CompanionEnrollmentProposal::make(m_invitation, deviceID, name, key);
    m_deviceName = proposal.name;
    m_signingKey = key.seed();
    const std::string body = json::write(encode(proposal));
    m_request = CompanionControlRecord{.id = m_invitation.id,
                                       .workspaceID = workspaceID,
                                       .deviceID = deviceID,
                                       .kind = CompanionControlKind::enrollment,
                                       .createdAt = now,
                                       .expiresAt = m_invitation.expiresAt,
                                       .body = {body.begin(), body.end()}};
    m_request.validate(now);
}

CompanionPairedDevice CompanionDeviceEnrollment::accept(const CompanionControlRecord &answer, CompanionDate now) const
{
    answer.validate(now);
    if (answer.kind != CompanionControlKind::grant || answer.id != m_invitation.id || answer.deviceID != m_deviceID
        || answer.workspaceID != m_invitation.workspaceID
        || answer.createdAt < m_request.createdAt.addingSeconds(-kAnswerClockSkewSeconds)
        || answer.expiresAt > m_invitation.expiresAt.addingSeconds(kAnswerGraceSeconds))
        throw CompanionPairingError(CompanionPairingError::Code::invalidHostGrant);

    const crypto::Ed25519PrivateKey key(m_signingKey.view());
    const std::string_view body(reinterpret_cast<const char *>(answer.body.data()), answer.body.size());
    const auto response = json::decodeAs<CompanionEnrollmentResponse>(json::parse(body));
    if (const auto *decline = std::get_if<SignedCompanionDecline>(&response.value)) {
        decline->verify(m_invitation, m_deviceID, key.publicKey());
        throw CompanionPairingError(CompanionPairingError::Code::declined);
    }
    CompanionGrant grant =
        std::get<SignedCompanionGrant>(response.value).verified(m_invitation, m_deviceID, key.publicKey());
    crypto::SecretBytes trafficKey = m_invitation.trafficKey(grant);
    return CompanionPairedDevice(std::move(grant), m_signingKey, std::move(trafficKey), m_invitation.hostPublicKey);
}

CompanionDeviceEnrollment decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDeviceEnrollment>)
{
    const json::Object o(v, p);
    CompanionDeviceEnrollment enrollment;
    enrollment.m_deviceID = o.required<Uuid>("deviceID");
    enrollment.m_deviceName = o.required<std::string>("deviceName");
    enrollment.m_invitation = o.required<CompanionPairingInvitation>("invitation");
    enrollment.m_request = o.required<CompanionControlRecord>("request");
    enrollment.m_signingKey = crypto::SecretBytes(requiredBytes(o, "signingKey"));
    return enrollment;
}

json::Value encode(const CompanionDeviceEnrollment &enrollment)
{
    return {{"deviceID", encode(enrollment.m_deviceID)},
            {"deviceName", enrollment.m_deviceName},
            {"invitation", encode(enrollment.m_invitation)},
            {"request", encode(enrollment.m_request)},
            {"signingKey", encodeBytes(enrollment.m_signingKey.bytes())}};
}

} // namespace pairwell
