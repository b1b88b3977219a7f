#pragma once

#include "pairwell/companion/core/CompanionEnvelope.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace pairwell {

// A payload sealed with AES-256-GCM under a paired device's traffic key. The
// clear header (id, workspace, device, generation, purpose) is bound in as
// authenticated data, so a frame cannot be moved to another workspace,
// device, generation or purpose, or given another id, and still open.
struct CompanionSecureFrame
{
    enum class Purpose { command, receipt, attention, revocation, threadPage, councilReply, nearbyPin };

    static constexpr std::int64_t kVersion = 2;
    static constexpr std::size_t maximumPayloadSize = 49152; // the payload's JSON
    static constexpr std::size_t maximumSealedSize =
        crypto::kGcmNonceSize + maximumPayloadSize + crypto::kGcmTagSize; // nonce ‖ ciphertext ‖ tag

    std::int64_t version = kVersion;
    Uuid id;
    Uuid workspaceID;
    Uuid deviceID;
    std::int64_t generation = 0;
    Purpose purpose = Purpose::command;
    json::Bytes sealed;

    // Seals JSON text under the grant's header. Throws
    // CompanionAuthorizationError(revokedDevice) for a grant of generation
    // below 1 or a revoked one, (invalidPayload) for JSON over 49,152 bytes,
    // and crypto::CryptoError for a key AES-256 does not take.
    static CompanionSecureFrame sealJson(std::string_view payloadJson, const Uuid &id, Purpose purpose,
                                         const CompanionGrant &grant, crypto::ByteView key);

    // The payload written in its ordinary JSON form ("/" escaped, dates as
    // seconds since 2001).
    template <class T>
    static CompanionSecureFrame seal(const T &payload, const Uuid &id, Purpose purpose, const CompanionGrant &grant,
                                     crypto::ByteView key)
    {
        return sealJson(json::write(encode(payload)), id, purpose, grant, key);
    }

    // Checks the header against the grant and the expected purpose before any
    // decryption (CompanionAuthorizationError), then decrypts and verifies
    // (crypto::CryptoError: IncorrectParameterSize under 28 sealed bytes,
    // AuthenticationFailed for a wrong key or any altered byte).
    crypto::SecretBytes openJson(Purpose expected, const CompanionGrant &grant, crypto::ByteView key) const;

    template <class T> T open(Purpose expected, const CompanionGrant &grant, crypto::ByteView key) const
    {
        const crypto::SecretBytes plaintext = openJson(expected, grant, key);
        const auto &bytes = plaintext.bytes();
        return json::decodeAs<T>(
            json::parse(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size())));
    }

    // The authenticated data for this frame's header with `purpose`: the
    // frame label, then id, workspace, device, generation and purpose,
    // separated by NUL bytes.
    json::Bytes authenticatedData(Purpose purpose) const;

    friend bool operator==(const CompanionSecureFrame &, const CompanionSecureFrame &) = default;
};

constexpr json::EnumTable<CompanionSecureFrame::Purpose, 7> enumTexts(json::Tag<CompanionSecureFrame::Purpose>)
{
    return {{
        {CompanionSecureFrame::Purpose::command, "command"},
        {CompanionSecureFrame::Purpose::receipt, "receipt"},
        {CompanionSecureFrame::Purpose::attention, "attention"},
        {CompanionSecureFrame::Purpose::revocation, "revocation"},
        {CompanionSecureFrame::Purpose::threadPage, "threadPage"},
        {CompanionSecureFrame::Purpose::councilReply, "councilReply"},
        {CompanionSecureFrame::Purpose::nearbyPin, "nearbyPin"},
    }};
}

// Reading checks the JSON types only; opening checks the rest.
constexpr auto fieldsOf(json::Tag<CompanionSecureFrame>)
{
    using T = CompanionSecureFrame;
    return std::tuple_cat(companionEnvelopeFields<T>(), std::tuple{json::field("purpose", &T::purpose),
                                                                   json::field("sealed", &T::sealed, json::base64)});
}

json::Value encode(const CompanionSecureFrame &frame);

// The pairing secret an invitation carries, and the AES-256-GCM traffic key
// derived from it.
inline constexpr std::size_t kCompanionPairingSecretSize = 32;
inline constexpr std::size_t kCompanionTrafficKeySize = crypto::kAes256KeySize;

// The traffic key of a paired device: HKDF-SHA256 over the pairing
// invitation's secret, salted with the host's and the device's public keys,
// bound to the workspace, device, generation and account. None when the grant
// does not fit the invitation (another workspace or account, a generation
// below 1, revoked, a key or secret of the wrong size): enrollment reports that as
// its own pairing error.
std::optional<crypto::SecretBytes> companionTrafficKey(const Uuid &invitationWorkspaceID,
                                                       std::string_view invitationAccountID,
                                                       crypto::ByteView hostPublicKey, crypto::ByteView secret,
                                                       const CompanionGrant &grant);

} // namespace pairwell
