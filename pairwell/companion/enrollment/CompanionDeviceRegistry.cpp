#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"

#include "pairwell/companion/enrollment/CompanionPairingError.h"

#include <algorithm>
#include <limits>

namespace pairwell {

namespace {

using Code = CompanionPairingError::Code;

[[noreturn]] void refuse(Code code)
{
    throw CompanionPairingError(code);
}

} // namespace

CompanionDeviceRegistry::CompanionDeviceRegistry(const Uuid &workspaceID, std::string accountID)
    : m_workspaceID(workspaceID), m_accountID(std::move(accountID))
{
}

void CompanionDeviceRegistry::checkInvitation(const CompanionPairingInvitation &invitation, CompanionDate now) const
{
    if (invitation.workspaceID != m_workspaceID || invitation.accountID != m_accountID)
        refuse(Code::wrongWorkspace);
    if (!(invitation.expiresAt > now))
        refuse(Code::expired);
}

SignedCompanionGrant CompanionDeviceRegistry::approve(const CompanionEnrollmentProposal &proposal,
                                                      const CompanionPairingInvitation &invitation,
                                                      const std::set<CompanionCommandScope> &scopes,
                                                      const crypto::Ed25519PrivateKey &hostKey, CompanionDate now,
                                                      std::optional<std::string> relayUser)
{
    if (!std::ranges::equal(invitation.hostPublicKey, hostKey.publicKey()))
        refuse(Code::wrongWorkspace);
    checkInvitation(invitation, now);
    if (invitation.expiresAt.secondsSince(now) > CompanionPairingInvitation::kLifetimeSeconds)
        refuse(Code::expired);
    if (m_usedInvitations.contains(invitation.id))
        refuse(Code::invitationUsed);
    if (scopes.empty())
        refuse(Code::invalidProposal);
    proposal.validate(invitation);

    const std::optional<CompanionGrant> previous = grant(proposal.deviceID);
    const std::int64_t previousGeneration = previous ? previous->generation : 0;
    if (previousGeneration == std::numeric_limits<std::int64_t>::max())
        refuse(Code::invalidProposal);
    SignedCompanionGrant signedGrant = SignedCompanionGrant::sign(CompanionGrant{.workspaceID = m_workspaceID,
                                                                                 .deviceID = proposal.deviceID,
                                                                                 .accountID = m_accountID,
                                                                                 .generation = previousGeneration + 1,
                                                                                 .publicKey = proposal.devicePublicKey,
                                                                                 .scopes = scopes,
                                                                                 .revokedAt = std::nullopt},
                                                                  invitation.id, hostKey);

    std::erase_if(m_devices, [&](const Device &d) { return d.grant.deviceID == proposal.deviceID; });
    m_devices.push_back(Device{.name = proposal.name, .grant = signedGrant.grant, .relayUser = std::move(relayUser)});
    recordDecision(invitation, now);
    return signedGrant;
}

void CompanionDeviceRegistry::consumeDeclinedInvitation(const CompanionPairingInvitation &invitation, CompanionDate now)
{
    checkInvitation(invitation, now);
    if (m_usedInvitations.contains(invitation.id))
        refuse(Code::invitationUsed);
    recordDecision(invitation, now);
}

std::optional<CompanionGrant> CompanionDeviceRegistry::grant(const Uuid &deviceID) const
{
    const auto it = std::ranges::find_if(m_devices, [&](const Device &d) { return d.grant.deviceID == deviceID; });
    if (it == m_devices.end())
        return std::nullopt;
    return it->grant;
}

void CompanionDeviceRegistry::revoke(const Uuid &deviceID, CompanionDate now)
{
    const auto it = std::ranges::find_if(
        m_devices, [&](const Device &d) { return d.grant.deviceID == deviceID && !d.grant.revokedAt; });
    if (it == m_devices.end())
        return;
    it->grant.workspaceID = m_workspaceID;
    it->grant.accountID = m_accountID;
    it->grant.revokedAt = now;
}

void CompanionDeviceRegistry::recordDecision(const CompanionPairingInvitation &invitation, CompanionDate now)
{
    std::erase_if(m_usedInvitations, [&](const auto &entry) { return !(entry.second > now); });
    m_usedInvitations[invitation.id] = invitation.expiresAt;
}

CompanionDeviceRegistry decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDeviceRegistry>)
{
    const json::Object o(v, p);
    CompanionDeviceRegistry registry(o.required<Uuid>("workspaceID"), o.required<std::string>("accountID"));

    registry.m_devices = o.required<std::vector<CompanionDeviceRegistry::Device>>("devices");

    const json::Path usedPath(p, "usedInvitations");
    const auto used = o.required<std::map<std::string, CompanionDate>>("usedInvitations");
    for (const auto &[key, expiresAt] : used) {
        const auto id = Uuid::parse(key);
        if (!id)
            json::fail(json::DecodeError::Kind::WrongType, json::Path(usedPath, key), "not a UUID");
        registry.m_usedInvitations[*id] = expiresAt;
    }
    return registry;
}

json::Value encode(const CompanionDeviceRegistry &registry)
{
    json::Value used = json::Value::object();
    for (const auto &[id, expiresAt] : registry.m_usedInvitations)
        used[id.text()] = encode(expiresAt);
    return {{"workspaceID", encode(registry.m_workspaceID)},
            {"accountID", registry.m_accountID},
            {"devices", json::toValue(registry.m_devices)},
            {"usedInvitations", std::move(used)}};
}

} // namespace pairwell
