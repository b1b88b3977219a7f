#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/json/Write.h"

#include <algorithm>

namespace pairwell {

namespace {

json::Bytes bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

std::string_view textOf(const json::Bytes &bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

[[noreturn]] void revoked()
{
    throw CompanionAuthorizationError(CompanionAuthorizationError::Code::revokedDevice);
}

} // namespace

CompanionHostEnrollment::CompanionHostEnrollment(const Uuid &workspaceID, std::string accountID)
    : CompanionHostEnrollment(crypto::Ed25519PrivateKey::generate().seed(),
                              CompanionDeviceRegistry(workspaceID, std::move(accountID)))
{
}

CompanionHostEnrollment::CompanionHostEnrollment(crypto::SecretBytes signingKey, CompanionDeviceRegistry registry)
    : m_signingKey(std::move(signingKey)), m_registry(std::move(registry))
{
}

crypto::Ed25519PrivateKey CompanionHostEnrollment::hostKey() const
{
    return crypto::Ed25519PrivateKey(m_signingKey.view());
}

CompanionPairingInvitation CompanionHostEnrollment::invitation(CompanionDate now) const
{
    return CompanionPairingInvitation::make(m_registry.workspaceID(), m_registry.accountID(), hostKey(), now);
}

CompanionEnrollmentProposal CompanionHostEnrollment::proposal(const CompanionControlRecord &request,
                                                              const CompanionPairingInvitation &invitation,
                                                              CompanionDate now) const
{
    request.validate(now);
    // A request reuses its invitation's id and expiry and names its device.
    if (request.kind != CompanionControlKind::enrollment || request.workspaceID != m_registry.workspaceID()
        || invitation.workspaceID != m_registry.workspaceID() || invitation.accountID != m_registry.accountID()
        || request.id != invitation.id || request.expiresAt != invitation.expiresAt)
        throw CompanionPairingError(CompanionPairingError::Code::invalidProposal);
    auto proposal = json::decodeAs<CompanionEnrollmentProposal>(json::parse(textOf(request.body)));
    if (proposal.deviceID != request.deviceID)
        throw CompanionPairingError(CompanionPairingError::Code::invalidProposal);
    proposal.validate(invitation);
    return proposal;
}

void CompanionHostEnrollment::approve(const CompanionControlRecord &request,
                                      const CompanionPairingInvitation &invitation,
                                      const std::set<CompanionCommandScope> &scopes, CompanionDate now,
                                      std::optional<std::string> relayUser)
{
    const auto offered = proposal(request, invitation, now);
    const auto key = hostKey();
    CompanionHostEnrollment next = *this;
    const SignedCompanionGrant signedGrant =
        next.m_registry.approve(offered, invitation, scopes, key, now, std::move(relayUser));
    crypto::SecretBytes trafficKey = invitation.trafficKey(signedGrant.grant);
    next.queue(CompanionEnrollmentResponse{signedGrant}, request, now);
    next.m_deviceTrafficKeys[offered.deviceID] = std::move(trafficKey);
    *this = std::move(next);
}

void CompanionHostEnrollment::decline(const CompanionControlRecord &request,
                                      const CompanionPairingInvitation &invitation, CompanionDate now)
{
    const auto offered = proposal(request, invitation, now);
    const auto key = hostKey();
    if (!std::ranges::equal(key.publicKey(), invitation.hostPublicKey))
        throw CompanionPairingError(CompanionPairingError::Code::wrongWorkspace);
    auto decline = SignedCompanionDecline::sign({.invitationID = invitation.id,
                                                 .workspaceID = invitation.workspaceID,
                                                 .accountID = invitation.accountID,
                                                 .deviceID = offered.deviceID,
                                                 .deviceKey = offered.devicePublicKey},
                                                key);
    CompanionHostEnrollment next = *this;
    next.m_registry.consumeDeclinedInvitation(invitation, now);
    next.queue(CompanionEnrollmentResponse{std::move(decline)}, request, now);
    *this = std::move(next);
}

void CompanionHostEnrollment::queue(const CompanionEnrollmentResponse &response, const CompanionControlRecord &request,
                                    CompanionDate now)
{
    CompanionControlRecord answer{.id = request.id,
                                  .workspaceID = request.workspaceID,
                                  .deviceID = request.deviceID,
                                  .kind = CompanionControlKind::grant,
                                  .createdAt = now,
                                  .expiresAt = request.expiresAt.addingSeconds(kAnswerGraceSeconds),
                                  .body = bytesOf(json::write(encode(response)))};
    answer.validate(now);
    std::erase_if(m_pendingResponses,
                  [&](const CompanionControlRecord &r) { return r.id == request.id || !(r.expiresAt > now); });
    m_pendingResponses.push_back(std::move(answer));
}

void CompanionHostEnrollment::markDelivered(const CompanionControlRecord &record)
{
    std::erase(m_pendingResponses, record);
}

void CompanionHostEnrollment::revoke(const Uuid &deviceID, CompanionDate now)
{
    const auto grant = m_registry.grant(deviceID);
    if (!grant || grant->revokedAt)
        return;
    const Credentials current = credentials(deviceID);
    const auto frame = CompanionSecureFrame::seal(now, Uuid::generate(), CompanionSecureFrame::Purpose::revocation,
                                                  current.grant, current.trafficKey.view());
    CompanionControlRecord record{.id = frame.id,
                                  .workspaceID = current.grant.workspaceID,
                                  .deviceID = deviceID,
                                  .kind = CompanionControlKind::revocation,
                                  .createdAt = now,
                                  .expiresAt = now.addingSeconds(kRevocationLifetimeSeconds),
                                  .body = bytesOf(json::write(encode(frame)))};
    m_registry.revoke(deviceID, now);
    m_deviceTrafficKeys.erase(deviceID);
    std::erase_if(m_pendingResponses, [&](const CompanionControlRecord &r) { return r.deviceID == deviceID; });
    m_pendingResponses.push_back(std::move(record));
}

CompanionHostEnrollment::Credentials CompanionHostEnrollment::credentials(const Uuid &deviceID) const
{
    const auto grant = m_registry.grant(deviceID);
    if (!grant || grant->revokedAt)
        revoked();
    const auto key = m_deviceTrafficKeys.find(deviceID);
    if (key == m_deviceTrafficKeys.end() || key->second.size() != kCompanionTrafficKeySize)
        revoked();
    return {.grant = *grant, .trafficKey = key->second};
}

CompanionControlRecord CompanionHostEnrollment::advertiseNearbyPin(crypto::ByteView pin, const Uuid &deviceID,
                                                                   CompanionDate now) const
{
    const Credentials current = credentials(deviceID);
    const auto key = hostKey();
    return nearby::makePinRecord(pin, CompanionNearbyRole::host, current.grant, current.trafficKey.view(), key, now);
}

CompanionNearbyPin CompanionHostEnrollment::readNearbyPin(const CompanionControlRecord &record, CompanionDate now) const
{
    const Credentials current = credentials(record.deviceID);
    return nearby::readPinRecord(record, CompanionNearbyRole::companion, current.grant, current.trafficKey.view(),
                                 current.grant.publicKey, now);
}

CompanionHostEnrollment decode(const json::Value &v, const json::Path &p, json::Tag<CompanionHostEnrollment>)
{
    const json::Object o(v, p);
    CompanionHostEnrollment enrollment(crypto::SecretBytes(requiredBytes(o, "signingKey")),
                                       o.required<CompanionDeviceRegistry>("registry"));
    const json::Path keysPath(p, "deviceTrafficKeys");
    for (const auto &[text, value] : o.required<std::map<std::string, json::Value>>("deviceTrafficKeys")) {
        const json::Path keyPath(keysPath, text);
        const auto deviceID = Uuid::parse(text);
        if (!deviceID)
            json::fail(json::DecodeError::Kind::WrongType, keyPath, "not a UUID");
        enrollment.m_deviceTrafficKeys[*deviceID] = crypto::SecretBytes(decodeBase64(value, keyPath));
    }
    enrollment.m_pendingResponses = o.required<std::vector<CompanionControlRecord>>("pendingResponses");
    return enrollment;
}

json::Value encode(const CompanionHostEnrollment &enrollment)
{
    json::Value keys = json::Value::object();
    for (const auto &[deviceID, key] : enrollment.m_deviceTrafficKeys)
        keys[deviceID.text()] = encodeBytes(key.bytes());
    json::Value pending = json::Value::array();
    for (const auto &record : enrollment.m_pendingResponses)
        pending.push_back(encode(record));
    return {{"signingKey", encodeBytes(enrollment.m_signingKey.bytes())},
            {"registry", encode(enrollment.m_registry)},
            {"deviceTrafficKeys", std::move(keys)},
            {"pendingResponses", std::move(pending)}};
}

} // namespace pairwell
