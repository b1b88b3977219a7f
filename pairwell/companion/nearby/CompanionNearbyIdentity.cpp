#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"

#include "pairwell/crypto/OpenSslHandles.h"
#include "pairwell/json/Dates.h"
#include "pairwell/text/HexDigit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <string_view>

namespace pairwell {

namespace {

constexpr std::size_t kScalarSize = 32;
constexpr std::size_t kPointSize = 65; // 0x04, X, Y
constexpr int kIdentityCounters = 8;
constexpr const char *kGroupName = "prime256v1";

[[noreturn]] void invalidIdentity()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::invalidIdentity);
}

void require(bool ok, const char *what)
{
    if (!ok)
        throw crypto::CryptoError(crypto::CryptoError::Code::Internal, what);
}

const EC_GROUP *p256()
{
    // Immutable once made; lives for the process like the fetched digests.
    static EC_GROUP *const group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    return group;
}

const EVP_MD *sha256Md()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return md;
}

crypto::BigNum scalarOf(crypto::ByteView bytes)
{
    crypto::BigNum s{BN_secure_new()};
    require(s && BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), s.get()), "BN_bin2bn");
    BN_set_flags(s.get(), BN_FLG_CONSTTIME);
    return s;
}

std::array<std::uint8_t, kPointSize> publicPoint(const BIGNUM *scalar)
{
    crypto::BnContext bn{BN_CTX_new()};
    crypto::EcPoint point{EC_POINT_new(p256())};
    std::array<std::uint8_t, kPointSize> out{};
    require(bn && point && EC_POINT_mul(p256(), point.get(), scalar, nullptr, nullptr, bn.get()) == 1, "EC_POINT_mul");
    require(EC_POINT_point2oct(p256(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), bn.get())
                == kPointSize,
            "EC_POINT_point2oct");
    return out;
}

crypto::PKey keyFromScalar(const BIGNUM *scalar, const std::array<std::uint8_t, kPointSize> &point)
{
    crypto::ParamBuilder builder{OSSL_PARAM_BLD_new()};
    require(builder && OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0)
                && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar)
                && OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
            "OSSL_PARAM_BLD");
    crypto::Params params{OSSL_PARAM_BLD_to_param(builder.get())};
    crypto::PKeyContext context{EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)};
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        invalidIdentity();
    return crypto::PKey{key};
}

// HKDF-SHA256 over the seed, tried with counters 0 to 7 until the output is a
// scalar of the group: the same inputs always give the same key.
crypto::PKey deriveKey(crypto::ByteView seed, const Uuid &workspaceID, CompanionNearbyRole role,
                       std::array<std::uint8_t, kPointSize> &point)
{
    if (seed.size() != crypto::kEd25519SeedSize)
        invalidIdentity();
    std::string info(nearby::kIdentityLabel);
    info += workspaceID.text();
    info.push_back('\0');
    info += json::textOf(role);
    info.push_back('\0'); // the counter's place
    for (int counter = 0; counter < kIdentityCounters; ++counter) {
        info.back() = static_cast<char>(counter);
        const auto candidate =
            crypto::hkdfSha256(seed, crypto::view(nearby::kIdentitySalt), crypto::view(info), kScalarSize);
        if (!nearby::isP256Scalar(candidate.view()))
            continue;
        const auto scalar = scalarOf(candidate.view());
        point = publicPoint(scalar.get());
        return keyFromScalar(scalar.get(), point);
    }
    invalidIdentity();
}

crypto::Integer serialNumber(crypto::ByteView given)
{
    crypto::Bytes bytes(given.begin(), given.end());
    if (bytes.empty()) {
        // An all-zero draw would make the serial 0, which is not positive.
        do
            bytes = crypto::randomBytes(nearby::kCertificateSerialSize);
        while (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
    // BN_bin2bn drops the leading zero bytes; the DER form adds back the
    // one zero a set top bit needs to stay positive.
    crypto::BigNum value{BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)};
    crypto::Integer integer{value ? BN_to_ASN1_INTEGER(value.get(), nullptr) : nullptr};
    require(integer != nullptr, "BN_to_ASN1_INTEGER");
    return integer;
}

// Whole seconds since 1970, halves away from zero.
std::time_t unixSeconds(CompanionDate date, double offset)
{
    return static_cast<std::time_t>(std::round(date.secondsSince2001 + json::kSecondsFrom1970To2001) + offset);
}

crypto::Certificate makeCertificate(EVP_PKEY *key, CompanionDate now, crypto::ByteView serial)
{
    crypto::Certificate certificate{X509_new()};
    require(certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1, "X509_set_version");
    const auto serialNumberValue = serialNumber(serial);
    require(X509_set_serialNumber(certificate.get(), serialNumberValue.get()) == 1, "X509_set_serialNumber");
    crypto::Name name{X509_NAME_new()};
    // A type without MBSTRING_FLAG is stored as given: a UTF8String.
    require(name
                && X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING,
                                              reinterpret_cast<const unsigned char *>(nearby::kCertificateName.data()),
                                              static_cast<int>(nearby::kCertificateName.size()), -1, 0)
                       == 1
                && X509_set_issuer_name(certificate.get(), name.get()) == 1
                && X509_set_subject_name(certificate.get(), name.get()) == 1,
            "X509_NAME");
    // ASN1_TIME_set writes UTCTime for 1950 to 2049 and GeneralizedTime
    // otherwise, as RFC 5280 asks.
    require(
        ASN1_TIME_set(X509_getm_notBefore(certificate.get()), unixSeconds(now, -nearby::kCertificateBackdateSeconds))
            && ASN1_TIME_set(X509_getm_notAfter(certificate.get()),
                             unixSeconds(now, nearby::kCertificateLifetimeSeconds)),
        "ASN1_TIME_set");
    require(X509_set_pubkey(certificate.get(), key) == 1, "X509_set_pubkey");
    require(sha256Md() && X509_sign(certificate.get(), key, sha256Md()) > 0, "X509_sign");
    return certificate;
}

std::optional<double> unixTime(const ASN1_TIME *time)
{
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return std::nullopt;
    return static_cast<double>(timegm(&tm));
}

// The 65-byte uncompressed point of a P-256 key, however the certificate
// encoded it.
std::optional<std::array<std::uint8_t, kPointSize>> p256Point(const EVP_PKEY *key)
{
    char group[32] = {};
    std::size_t length = 0;
    if (!key || !EVP_PKEY_is_a(key, "EC")
        || EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1
        || std::string_view(group, length) != kGroupName)
        return std::nullopt;
    BIGNUM *x = nullptr;
    BIGNUM *y = nullptr;
    const bool got = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1
                     && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1;
    const crypto::BigNum ownedX{x};
    const crypto::BigNum ownedY{y};
    std::array<std::uint8_t, kPointSize> point{0x04};
    if (!got || BN_bn2binpad(x, point.data() + 1, kScalarSize) != kScalarSize
        || BN_bn2binpad(y, point.data() + 1 + kScalarSize, kScalarSize) != kScalarSize)
        return std::nullopt;
    return point;
}

json::Bytes pinOf(const std::array<std::uint8_t, kPointSize> &point)
{
    const auto digest = crypto::sha256(point);
    return {digest.begin(), digest.end()};
}

} // namespace

CompanionNearbyIdentity::CompanionNearbyIdentity(crypto::ByteView signingSeed, const Uuid &workspaceID,
                                                 CompanionNearbyRole role, CompanionDate now, crypto::ByteView serial)
{
    std::array<std::uint8_t, kPointSize> point{};
    crypto::PKey key = deriveKey(signingSeed, workspaceID, role, point);
    crypto::Certificate certificate = makeCertificate(key.get(), now, serial);
    m_key = std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free);
    m_certificate = std::shared_ptr<X509>(certificate.release(), X509_free);
    m_pin = pinOf(point);
}

json::Bytes CompanionNearbyIdentity::certificateDer() const
{
    unsigned char *der = nullptr;
    const int length = i2d_X509(m_certificate.get(), &der);
    require(length > 0, "i2d_X509");
    json::Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

std::optional<json::Bytes> CompanionNearbyIdentity::certificatePin(const X509 *certificate, CompanionDate now)
{
    if (!certificate)
        return std::nullopt;
    const auto notBefore = unixTime(X509_get0_notBefore(certificate));
    const auto notAfter = unixTime(X509_get0_notAfter(certificate));
    const double at = now.secondsSince2001 + json::kSecondsFrom1970To2001;
    if (!notBefore || !notAfter || *notBefore > at || *notAfter <= at)
        return std::nullopt;
    const auto point = p256Point(X509_get0_pubkey(certificate));
    if (!point)
        return std::nullopt;
    return pinOf(*point);
}

std::optional<json::Bytes> CompanionNearbyIdentity::certificatePin(crypto::ByteView der, CompanionDate now)
{
    if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    const unsigned char *cursor = der.data();
    const crypto::Certificate certificate{d2i_X509(nullptr, &cursor, static_cast<long>(der.size()))};
    if (!certificate || cursor != der.data() + der.size())
        return std::nullopt;
    return certificatePin(certificate.get(), now);
}

std::string CompanionNearbyIdentity::serviceName(crypto::ByteView hostKey)
{
    crypto::Bytes input(nearby::kServiceNameLabel.begin(), nearby::kServiceNameLabel.end());
    input.insert(input.end(), hostKey.begin(), hostKey.end());
    const auto digest = crypto::sha256(input);
    return "qm-" + lowerHex(std::span(digest).first(16));
}

namespace nearby {

bool isP256Scalar(crypto::ByteView scalar)
{
    if (scalar.size() != kScalarSize)
        return false;
    const auto s = scalarOf(scalar);
    return !BN_is_zero(s.get()) && BN_cmp(s.get(), EC_GROUP_get0_order(p256())) < 0;
}

} // namespace nearby

} // namespace pairwell
