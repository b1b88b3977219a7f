#pragma once

// The cryptographic primitives of the companion protocol, on OpenSSL 3's EVP
// interfaces. Keys are fixed-size arrays; buffers that held secrets are
// cleansed on destruction (`SecretBytes`).

#include "pairwell/Error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace pairwell::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView view(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// A vector whose contents are wiped when it goes away.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(const SecretBytes &other) = default;
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(const SecretBytes &other);
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    ~SecretBytes();

    const Bytes &bytes() const { return m_bytes; }
    ByteView view() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

private:
    void wipe() noexcept;
    Bytes m_bytes;
};

class CryptoError : public Error
{
public:
    // IncorrectParameterSize: a nonce, tag or sealed box of the wrong length.
    enum class Code { InvalidKey, AuthenticationFailed, IncorrectParameterSize, Internal };
    CryptoError(Code code, std::string detail) : m_code(code), m_detail(std::move(detail)) {}
    Code code() const { return m_code; }
    const std::string &detail() const { return m_detail; }
    std::string description() const override;

private:
    Code m_code;
    std::string m_detail;
};

// The fixed lengths of the protocol's keys, digests, nonces and tags, in bytes.
inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kHmacSha256Size = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SeedSize = 32; // the stored private key
inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr std::size_t kAes256KeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

using Sha256Digest = std::array<std::uint8_t, kSha256Size>;
using HmacSha256Digest = std::array<std::uint8_t, kHmacSha256Size>;
using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureSize>;

// Cryptographically secure random bytes (RAND_bytes).
Bytes randomBytes(std::size_t count);

// SHA-256.
Sha256Digest sha256(ByteView data);

// OpenSSL keeps state (its error queue) for every thread that called it. A
// pool thread can still be alive when OpenSSL cleans up at exit, and its
// state is then lost rather than freed: work run on such a thread releases
// it when it ends.
void releaseThreadState() noexcept;

// HMAC-SHA256, and its comparison in constant time.
HmacSha256Digest hmacSha256(ByteView key, ByteView data);
bool constantTimeEqual(ByteView a, ByteView b);

// HKDF-SHA256 (RFC 5869): extract with `salt`, expand with `info` to `length` bytes.
SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);

// Ed25519 with raw keys: the public key and the seed as bytes.
struct Ed25519KeyPair
{
    Ed25519PublicKey publicKey{};
    SecretBytes privateKey; // the kEd25519SeedSize-byte seed
};
Ed25519KeyPair ed25519Generate();
// Derives the pair from a stored seed; throws InvalidKey for another size.
Ed25519KeyPair ed25519FromPrivateKey(ByteView privateKey);
Ed25519Signature ed25519Sign(ByteView privateKey, ByteView message);
// False for a bad signature, a malformed key or a signature of the wrong size.
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

// A signing key parsed once, for callers that sign repeatedly: the free
// function above rebuilds the key (a scalar multiplication) on every call.
class Ed25519PrivateKey
{
public:
    // Throws InvalidKey unless `seed` is kEd25519SeedSize bytes.
    explicit Ed25519PrivateKey(ByteView seed);
    static Ed25519PrivateKey generate();

    const Ed25519PublicKey &publicKey() const { return m_publicKey; }
    // The seed, for storing the key; wiped when the copy goes away.
    SecretBytes seed() const;
    Ed25519Signature sign(ByteView message) const;

private:
    std::shared_ptr<evp_pkey_st> m_key; // immutable once made, so copies may share it
    Ed25519PublicKey m_publicKey{};
};

// AES-256-GCM with a kGcmNonceSize nonce and a kGcmTagSize tag; `aad` is
// authenticated but not encrypted. `seal` returns ciphertext || tag.
Bytes aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
// The same, appending ciphertext || tag to `out`: a caller that frames the
// box (nonce first) saves a copy of the whole payload.
void aesGcmSealAppend(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad, Bytes &out);
// Throws AuthenticationFailed when the tag, the key, the nonce or the aad do
// not match, and IncorrectParameterSize when `sealed` is shorter than a tag.
SecretBytes aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad);

} // namespace pairwell::crypto
