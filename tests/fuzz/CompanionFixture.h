#pragma once

// Fixed keys and identities for the companion targets: with a known device
// key and traffic key the targets can sign and seal what they decode, and so
// reach the checks that run after a signature or a frame has been verified.

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <string>

namespace quillmere::fuzz {

// The ids the seed corpus uses.
inline const pairwell::Uuid kWorkspace = *pairwell::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const pairwell::Uuid kDevice = *pairwell::Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
inline const std::string kAccount = "_5f1a2b3c4d";
inline const pairwell::CompanionDate kNow{787000000.0};

inline const pairwell::crypto::Ed25519PrivateKey &deviceKey()
{
    static const pairwell::crypto::Ed25519PrivateKey key(pairwell::json::Bytes(32, 0x5a));
    return key;
}

inline const pairwell::json::Bytes &trafficKey()
{
    static const pairwell::json::Bytes key(32, 0x3c);
    return key;
}

// A grant in force for the device, with every scope.
inline pairwell::CompanionGrant grantFor(const pairwell::Uuid &workspaceID, const pairwell::Uuid &deviceID,
                                         std::int64_t generation)
{
    using Scope = pairwell::CompanionCommandScope;
    const auto &publicKey = deviceKey().publicKey();
    return pairwell::CompanionGrant{
        .workspaceID = workspaceID,
        .deviceID = deviceID,
        .accountID = kAccount,
        .generation = generation,
        .publicKey = pairwell::json::Bytes(publicKey.begin(), publicKey.end()),
        .scopes = {Scope::message, Scope::answer, Scope::approve, Scope::stop, Scope::readThread, Scope::council},
        .revokedAt = std::nullopt};
}

inline const pairwell::CompanionGrant &fixedGrant()
{
    static const pairwell::CompanionGrant grant = grantFor(kWorkspace, kDevice, 1);
    return grant;
}

} // namespace quillmere::fuzz
