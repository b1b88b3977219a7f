#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <string>
#include <string_view>

namespace pairwell {

// What the computer hands the phone through the pairing code: the workspace
// and account to pair with, the computer's public signing key and a one-time
// secret that authenticates the phone's proposal and seeds the traffic key.
struct CompanionPairingInvitation
{
    static constexpr double kLifetimeSeconds = 300;

    Uuid id;
    Uuid workspaceID;
    std::string accountID;
    json::Bytes hostPublicKey; // raw Ed25519, 32 bytes in a usable invitation
    CompanionDate expiresAt;
    json::Bytes secret; // 32 bytes; read only by the pairing code itself

    // A new invitation: fresh id and secret, the public half of `hostKey`, an
    // expiry 300 s after the whole second at or before `now`.
    static CompanionPairingInvitation make(const Uuid &workspaceID, std::string accountID,
                                           const crypto::Ed25519PrivateKey &hostKey, CompanionDate now);

    // The pair's 32-byte traffic key for a grant made from this invitation:
    // HKDF-SHA256 of the secret, salted with both public keys, bound to the
    // workspace, device, generation and account. Both ends derive the same
    // key. Throws CompanionPairingError::wrongWorkspace for a grant of another
    // workspace or account, not in force, or with keys of the wrong size.
    crypto::SecretBytes trafficKey(const CompanionGrant &grant) const;

    friend bool operator==(const CompanionPairingInvitation &, const CompanionPairingInvitation &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionPairingInvitation>)
{
    using json::field;
    using T = CompanionPairingInvitation;
    return std::tuple{field("id", &T::id),
                      field("workspaceID", &T::workspaceID),
                      field("accountID", &T::accountID),
                      field("hostPublicKey", &T::hostPublicKey, json::base64),
                      field("expiresAt", &T::expiresAt),
                      field("secret", &T::secret, json::base64)};
}
json::Value encode(const CompanionPairingInvitation &invitation);

// The text form of an invitation: "quillmere-pair-v2:" and the invitation's
// JSON in URL-safe Base64 without padding.
namespace CompanionPairingCode {

inline constexpr std::string_view kPrefix = "quillmere-pair-v2:";
inline constexpr std::size_t kMaximumBytes = 900;

std::string encode(const CompanionPairingInvitation &invitation);
// Reads a code the user typed or scanned and checks it belongs to the expected
// workspace and account and is fresh. Throws CompanionPairingError
// (invalidCode, wrongWorkspace or expired).
CompanionPairingInvitation decode(std::string_view code, const Uuid &workspaceID, std::string_view accountID,
                                  CompanionDate now);
// Whether a text looks like a pairing code, without reading it.
bool hasPrefix(std::string_view text);

} // namespace CompanionPairingCode

} // namespace pairwell
