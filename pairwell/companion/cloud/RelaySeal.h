#pragma once

// The relay's own seal. The relay server stores and forwards what the two
// ends write, so everything but record names, types and the query fields of
// control records reaches it sealed with AES-256-GCM under a key only the
// paired devices hold. A sealed value is bound to its record and field, so
// the server cannot move one into another place.

#include "pairwell/companion/cloud/RelayRecord.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// Sealed value: version (1 byte) ‖ key generation (4 bytes, big-endian) ‖
// nonce (12 bytes) ‖ ciphertext ‖ tag (16 bytes).
inline constexpr std::uint8_t kRelaySealVersion = 1;
inline constexpr std::size_t kRelaySealHeaderSize = 1 + 4 + crypto::kGcmNonceSize;
inline constexpr std::size_t kRelaySealOverhead = kRelaySealHeaderSize + crypto::kGcmTagSize;
// Additional data: this label, the record type, NUL, the record name, NUL,
// the field name, NUL and the key generation (4 bytes, big-endian).
inline constexpr std::string_view kRelaySealLabel{"qm-relay field v1\0", 18};
// HKDF info of the two keys derived from the relay key K (salt: the relay
// account's 16 bytes).
inline constexpr std::string_view kRelaySealKeyInfo = "qm-relay seal v1";
inline constexpr std::string_view kRelayNameKeyInfo = "qm-relay name v1";

// One generation of the relay key K (32 bytes).
struct RelayKey
{
    std::uint32_t generation = 1;
    crypto::SecretBytes key;
};

// Where a sealed value lives.
struct RelaySealPlace
{
    std::string_view recordType;
    std::string_view recordName;
    std::string_view field;
};

class RelaySeal
{
public:
    // `keys` starts with the generation that seals; every listed generation
    // opens. Throws CryptoError(InvalidKey) for a key that is not 32 bytes or
    // an empty list.
    RelaySeal(Uuid account, const std::vector<RelayKey> &keys);

    const Uuid &account() const { return m_account; }
    std::uint32_t generation() const { return m_keys.front().generation; }

    json::Bytes seal(const RelaySealPlace &place, crypto::ByteView plaintext) const;
    // None when the value is not a sealed value of this place under a known
    // generation, or its tag does not verify.
    std::optional<crypto::SecretBytes> open(const RelaySealPlace &place, crypto::ByteView sealed) const;
    // The key generation a sealed value names; none for one too short or of
    // another version.
    static std::optional<std::uint32_t> generationOf(crypto::ByteView sealed);

    // An asset is one GCM message, streamed from file to file. Throws the
    // file system's error.
    void sealFile(const RelaySealPlace &place, const std::filesystem::path &plain,
                  const std::filesystem::path &sealed) const;
    // False, leaving no file at `plain`, unless the whole file verifies.
    // `generation`, when given, receives the generation that opened it.
    bool openFile(const RelaySealPlace &place, const std::filesystem::path &sealed, const std::filesystem::path &plain,
                  std::uint32_t *generation = nullptr) const;

    // The stored name's stand-in for a file's SHA-256 (64 lower-case hex
    // digits): hex HMAC-SHA256 under the name key over the 32 digest bytes,
    // so the server cannot tell which known file a record holds.
    std::string fileDigestName(std::string_view sha256Hex) const;

private:
    struct Generation
    {
        std::uint32_t generation;
        crypto::SecretBytes sealKey;
    };
    const Generation *find(std::uint32_t generation) const;

    Uuid m_account;
    std::vector<Generation> m_keys;
    crypto::SecretBytes m_nameKey;
};

// Typed values are sealed as one-key JSON, {"s": text}, {"i": integer},
// {"b": Base64 bytes} or {"d": seconds since 2001}, so a reader still tells a
// string from an integer. Assets are sealed as files, not through these.
json::Bytes encodeSealedValue(const RelayValue &value);
// None for anything but exactly one of those forms.
std::optional<RelayValue> decodeSealedValue(crypto::ByteView json);

} // namespace pairwell
