#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"

#include <optional>

namespace pairwell {

// What the phone keeps once the computer approved it: the verified grant, its
// own signing key, the pair's traffic key and the computer's public key.
class CompanionPairedDevice
{
public:
    CompanionPairedDevice(CompanionGrant grant, crypto::SecretBytes signingKey, crypto::SecretBytes trafficKey,
                          std::optional<json::Bytes> hostPublicKey);

    const CompanionGrant &grant() const { return m_grant; }

    // Signs a command of this grant's workspace, device and generation; any
    // other is CompanionAuthorizationError::wrongWorkspace.
    SignedCompanionCommand sign(const CompanionCommand &command) const;
    // The 32-byte traffic key, or CompanionAuthorizationError::invalidPayload.
    crypto::SecretBytes key() const;

    // The phone's pin for the computer, and the computer's pin for the phone,
    // at `now`.
    CompanionControlRecord advertiseNearbyPin(crypto::ByteView pin, CompanionDate now = CompanionDate::now()) const;
    CompanionNearbyPin readNearbyPin(const CompanionControlRecord &record,
                                     CompanionDate now = CompanionDate::now()) const;
    // The phone's TLS identity on the nearby channel, derived from its
    // signing key: the same key and pin every time.
    CompanionNearbyIdentity nearbyIdentity(CompanionDate now) const;

    // What the grant lets the phone offer; all false until the computer's key
    // is known.
    bool supportsMessageReceipts() const { return allows(CompanionCommandScope::message); }
    bool supportsQuestionAnswers() const { return allows(CompanionCommandScope::answer); }
    bool supportsPermissionDecisions() const { return allows(CompanionCommandScope::approve); }
    bool supportsStopRequests() const { return allows(CompanionCommandScope::stop); }
    bool supportsThreadPages() const { return allows(CompanionCommandScope::readThread); }
    bool supportsCouncil() const { return allows(CompanionCommandScope::council); }

    // Whether the computer's key is known and the grant holds `scope`: what
    // every run action of that scope needs.
    bool allows(CompanionCommandScope scope) const { return m_hostPublicKey && m_grant.scopes.contains(scope); }
    // The computer's raw Ed25519 public key, learnt at pairing.
    const std::optional<json::Bytes> &hostPublicKey() const { return m_hostPublicKey; }

private:
    friend json::Value encode(const CompanionPairedDevice &device);

    CompanionGrant m_grant;
    crypto::SecretBytes m_signingKey;
    crypto::SecretBytes m_trafficKey;
    std::optional<json::Bytes> m_hostPublicKey;
};

CompanionPairedDevice decode(const json::Value &v, const json::Path &p, json::Tag<CompanionPairedDevice>);
json::Value encode(const CompanionPairedDevice &device);

} // namespace pairwell
