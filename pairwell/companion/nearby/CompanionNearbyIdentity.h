#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;
struct x509_st;

namespace pairwell {

// One end's TLS identity on the nearby channel: a P-256 key derived from the
// end's Ed25519 seed, its workspace and its role, so the same end always has
// the same key and pin, in a self-signed certificate made afresh for one day.
// Nothing is stored: key and certificate live in memory only.
class CompanionNearbyIdentity
{
public:
    // Throws CompanionNearbyError::invalidIdentity for a seed that is not 32
    // bytes or that yields no P-256 scalar; OpenSSL's failures to build the
    // certificate are CryptoError. `serial` is the certificate's 20 serial
    // bytes; empty draws them from the secure generator (tests fix them).
    CompanionNearbyIdentity(crypto::ByteView signingSeed, const Uuid &workspaceID, CompanionNearbyRole role,
                            CompanionDate now, crypto::ByteView serial = {});

    // SHA-256 of the key's 65-byte uncompressed point.
    const json::Bytes &pin() const { return m_pin; }
    // Owned by the identity; for the TLS context, which takes references.
    evp_pkey_st *privateKey() const { return m_key.get(); }
    x509_st *certificate() const { return m_certificate.get(); }
    json::Bytes certificateDer() const;

    // The pin of a presented certificate, or none when it is outside its
    // validity at `now` (notBefore inclusive, notAfter exclusive) or its key
    // is not P-256. Neither names nor signature are looked at.
    static std::optional<json::Bytes> certificatePin(const x509_st *certificate, CompanionDate now);
    static std::optional<json::Bytes> certificatePin(crypto::ByteView der, CompanionDate now);
    // "qm-" and 32 lower-case hexadecimal digits: the name under which the
    // computer with this Ed25519 public key advertises itself.
    static std::string serviceName(crypto::ByteView hostKey);

private:
    std::shared_ptr<evp_pkey_st> m_key; // immutable once made, so copies share it
    std::shared_ptr<x509_st> m_certificate;
    json::Bytes m_pin;
};

namespace nearby {

inline constexpr std::string_view kServiceType = "_quillmere._tcp";
inline constexpr std::size_t kCertificateSerialSize = 20;
inline constexpr double kCertificateBackdateSeconds = 300;
inline constexpr double kCertificateLifetimeSeconds = 86400;
inline constexpr std::string_view kCertificateName = "Quillmere Companion";
// Fixed inputs of the key derivation and the service name; changing either
// derivation label changes every end's pin or the computer's name.
inline constexpr std::string_view kIdentitySalt = "quillmere.tls";
inline constexpr std::string_view kIdentityLabel{"Quillmere nearby TLS key v1\0", 28};
inline constexpr std::string_view kServiceNameLabel{"Quillmere nearby service v1\0", 28};

// Whether 32 big-endian bytes are a P-256 private scalar: 0 < s < n.
bool isP256Scalar(crypto::ByteView scalar);

} // namespace nearby

} // namespace pairwell
