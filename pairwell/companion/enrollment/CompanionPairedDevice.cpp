#include "pairwell/companion/enrollment/CompanionPairedDevice.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"

namespace pairwell {

CompanionPairedDevice::CompanionPairedDevice(CompanionGrant grant, crypto::SecretBytes signingKey,
                                             crypto::SecretBytes trafficKey, std::optional<json::Bytes> hostPublicKey)
    : m_grant(std::move(grant)), m_signingKey(std::move(signingKey)), m_trafficKey(std::move(trafficKey)),
      m_hostPublicKey(std::move(hostPublicKey))
{
}

SignedCompanionCommand CompanionPairedDevice::sign(const CompanionCommand &command) const
{
    if (command.workspaceID != m_grant.workspaceID || command.deviceID != m_grant.deviceID
        || command.generation != m_grant.generation)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::wrongWorkspace);
    return SignedCompanionCommand::sign(command, crypto::Ed25519PrivateKey(m_signingKey.view()));
}

crypto::SecretBytes CompanionPairedDevice::key() const
{
    if (m_trafficKey.size() != kCompanionTrafficKeySize)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::invalidPayload);
    return m_trafficKey;
}

CompanionControlRecord CompanionPairedDevice::advertiseNearbyPin(crypto::ByteView pin, CompanionDate now) const
{
    const crypto::Ed25519PrivateKey signer(m_signingKey.view());
    const crypto::SecretBytes trafficKey = key();
    return nearby::makePinRecord(pin, CompanionNearbyRole::companion, m_grant, trafficKey.view(), signer, now);
}

CompanionNearbyPin CompanionPairedDevice::readNearbyPin(const CompanionControlRecord &record, CompanionDate now) const
{
    if (!m_hostPublicKey)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::untrustedDevice);
    const crypto::SecretBytes trafficKey = key();
    return nearby::readPinRecord(record, CompanionNearbyRole::host, m_grant, trafficKey.view(), *m_hostPublicKey, now);
}

CompanionNearbyIdentity CompanionPairedDevice::nearbyIdentity(CompanionDate now) const
{
    return CompanionNearbyIdentity(m_signingKey.view(), m_grant.workspaceID, CompanionNearbyRole::companion, now);
}

CompanionPairedDevice decode(const json::Value &v, const json::Path &p, json::Tag<CompanionPairedDevice>)
{
    const json::Object o(v, p);
    std::optional<json::Bytes> hostPublicKey;
    if (const json::Value *key = o.find("hostPublicKey"); key && !key->is_null())
        hostPublicKey = decodeBase64(*key, json::Path(p, "hostPublicKey"));
    return CompanionPairedDevice(o.required<CompanionGrant>("grant"),
                                 crypto::SecretBytes(requiredBytes(o, "signingKey")),
                                 crypto::SecretBytes(requiredBytes(o, "trafficKey")), std::move(hostPublicKey));
}

json::Value encode(const CompanionPairedDevice &device)
{
    json::Value v = {{"grant", encode(device.m_grant)},
                     {"signingKey", encodeBytes(device.m_signingKey.bytes())},
                     {"trafficKey", encodeBytes(device.m_trafficKey.bytes())}};
    if (device.m_hostPublicKey)
        v["hostPublicKey"] = encodeBytes(*device.m_hostPublicKey);
    return v;
}

} // namespace pairwell
