#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/crypto/OpenSslHandles.h"
#include "pairwell/json/Dates.h"
#include "tests/pairwell/companion/enrollment/EnrollmentFixtures.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>

using namespace pairwell;
namespace pairwell::test {
using NearbyCode = CompanionNearbyError::Code;

namespace {

const json::Bytes kSeed(32, 0x11);
// 2026-05-09T06:13:20Z, a whole second.
constexpr CompanionDate kT{800000000};
// Two leading zero bytes, then a set top bit: the DER INTEGER drops the
// zeros and adds back one to stay positive.
const json::Bytes kSerial = {0x00, 0x00, 0x9a, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11};

std::string hex(const json::Bytes &bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

json::Bytes unhex(std::string_view text)
{
    json::Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

double unixOf(const ASN1_TIME *time)
{
    std::tm tm{};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &tm), 1);
    return static_cast<double>(timegm(&tm));
}

double unixOf(CompanionDate date)
{
    return date.secondsSince2001 + json::kSecondsFrom1970To2001;
}

json::Bytes tbsDer(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int length = i2d_re_X509_tbs(certificate, &der);
    json::Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

json::Bytes derOf(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    json::Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

// A certificate valid from now for a day around another form of key: a
// P-384 key, or a P-256 key written as a compressed point.
json::Bytes certificateWithKey(EVP_PKEY *key)
{
    crypto::Certificate certificate{X509_new()};
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 1, 0, nullptr);
    X509_set_pubkey(certificate.get(), key);
    X509_sign(certificate.get(), key, EVP_sha256());
    return derOf(certificate.get());
}

} // namespace

TEST(NearbyIdentity, SameSeedWorkspaceAndRoleKeepTheirPin)
{
    const CompanionNearbyIdentity first(kSeed, kWorkspace, CompanionNearbyRole::host, kT);
    const CompanionNearbyIdentity later(kSeed, kWorkspace, CompanionNearbyRole::host, kT.addingSeconds(90000.5));
    EXPECT_EQ(first.pin(), later.pin());
    EXPECT_EQ(first.pin().size(), 32u);
    EXPECT_NE(first.certificateDer(), later.certificateDer()) << "serial and validity are new on every build";

    const json::Bytes pins[] = {
        first.pin(),
        CompanionNearbyIdentity(kSeed, kWorkspace, CompanionNearbyRole::companion, kT).pin(),
        CompanionNearbyIdentity(kSeed, kDevice, CompanionNearbyRole::host, kT).pin(),
        CompanionNearbyIdentity(json::Bytes(32, 0x12), kWorkspace, CompanionNearbyRole::host, kT).pin(),
    };
    for (std::size_t i = 0; i < std::size(pins); ++i)
        for (std::size_t j = i + 1; j < std::size(pins); ++j)
            EXPECT_NE(pins[i], pins[j]) << i << " and " << j;

    for (const std::size_t size : {0u, 31u, 33u}) {
        EXPECT_EQ(errorCode<CompanionNearbyError>([&] {
                      CompanionNearbyIdentity(json::Bytes(size, 0x11), kWorkspace, CompanionNearbyRole::host, kT);
                  }),
                  NearbyCode::invalidIdentity)
            << size;
    }
}

TEST(NearbyIdentity, CertificateReadsBackFieldByField)
{
    const CompanionNearbyIdentity identity(kSeed, kWorkspace, CompanionNearbyRole::host, kT, kSerial);
    X509 *certificate = identity.certificate();

    // The whole to-be-signed part, golden: the ECDSA signature around it is
    // drawn afresh each time, so it is verified instead.
    EXPECT_EQ(hex(tbsDer(certificate)),
              "3081e1a0030201020213009a0102030405060708090a0b0c0d0e0f1011300a06082a8648ce3d040302301e311c301a0603"
              "5504030c135175696c6c6d65726520436f6d70616e696f6e301e170d3236303530393036303832305a170d3236303531"
              "303036313332305a301e311c301a06035504030c135175696c6c6d65726520436f6d70616e696f6e3059301306072a86"
              "48ce3d020106082a8648ce3d030107034200047dfb8747dccc1d45e68921deb3484cb075b949075c4a1a7fc63682efd0"
              "7b3c4a202c97d9bc25f185b6fa4d58e43adea16c36df25885cf7025450ab3f9dc5ed0f");
    EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(certificate)), 1);
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_ecdsa_with_SHA256);

    EXPECT_EQ(X509_get_version(certificate), X509_VERSION_3);
    const crypto::BigNum serial{ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr)};
    json::Bytes serialBytes(static_cast<std::size_t>(BN_num_bytes(serial.get())));
    BN_bn2bin(serial.get(), serialBytes.data());
    EXPECT_EQ(serialBytes, json::Bytes(kSerial.begin() + 2, kSerial.end()));
    EXPECT_FALSE(BN_is_negative(serial.get()));

    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(certificate)), 0);
    const X509_NAME *subject = X509_get_subject_name(certificate);
    ASSERT_EQ(X509_NAME_entry_count(subject), 1);
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, 0);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
    const ASN1_STRING *name = X509_NAME_ENTRY_get_data(entry);
    EXPECT_EQ(ASN1_STRING_type(name), V_ASN1_UTF8STRING);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(ASN1_STRING_get0_data(name)),
                               static_cast<std::size_t>(ASN1_STRING_length(name))),
              "Quillmere Companion");

    EXPECT_EQ(unixOf(X509_get0_notBefore(certificate)), unixOf(kT) - 300);
    EXPECT_EQ(unixOf(X509_get0_notAfter(certificate)), unixOf(kT) + 86400);
    EXPECT_EQ(X509_get_ext_count(certificate), 0);
    EXPECT_EQ(X509_get0_extensions(certificate), nullptr);
    const ASN1_BIT_STRING *issuerUID = nullptr;
    const ASN1_BIT_STRING *subjectUID = nullptr;
    X509_get0_uids(certificate, &issuerUID, &subjectUID);
    EXPECT_EQ(issuerUID, nullptr);
    EXPECT_EQ(subjectUID, nullptr);
    EXPECT_EQ(CompanionNearbyIdentity::certificatePin(certificate, kT), identity.pin());
}

TEST(NearbyIdentity, ValidityIsRoundedToWholeSecondsAndEncodedByYear)
{
    // Halves away from zero, on a date after 1970: up.
    const struct
    {
        double fraction;
        double rounded;
    } cases[] = {{0.5, 1}, {0.49, 0}, {-0.5, 0}, {-0.51, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fraction);
        const CompanionNearbyIdentity identity(kSeed, kWorkspace, CompanionNearbyRole::host,
                                               kT.addingSeconds(c.fraction));
        EXPECT_EQ(unixOf(X509_get0_notBefore(identity.certificate())), unixOf(kT) + c.rounded - 300);
        EXPECT_EQ(unixOf(X509_get0_notAfter(identity.certificate())), unixOf(kT) + c.rounded + 86400);
    }

    // 2049-12-31T12:00:00Z: notBefore is still UTCTime, notAfter in 2050 is
    // GeneralizedTime.
    const CompanionNearbyIdentity lateIdentity(kSeed, kWorkspace, CompanionNearbyRole::host, CompanionDate{1546257600});
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(lateIdentity.certificate())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(lateIdentity.certificate())), V_ASN1_GENERALIZEDTIME);
}

TEST(NearbyIdentity, CertificatePinHoldsOnlyInsideValidityAndForP256)
{
    const CompanionNearbyIdentity identity(kSeed, kWorkspace, CompanionNearbyRole::companion, kT);
    const json::Bytes der = identity.certificateDer();
    const struct
    {
        double at;
        bool pinned;
    } times[] = {{-300.001, false}, {-300, true}, {0, true}, {86399.999, true}, {86400, false}};
    for (const auto &t : times) {
        SCOPED_TRACE(t.at);
        EXPECT_EQ(CompanionNearbyIdentity::certificatePin(der, kT.addingSeconds(t.at)),
                  t.pinned ? std::optional(identity.pin()) : std::nullopt);
    }

    json::Bytes trailing = der;
    trailing.push_back(0);
    json::Bytes cut(der.begin(), der.end() - 1);
    for (const json::Bytes &garbage : {json::Bytes{}, json::Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, trailing, cut})
        EXPECT_EQ(CompanionNearbyIdentity::certificatePin(garbage, kT), std::nullopt);

    // The same key written as a compressed point has the same pin.
    crypto::PKey compressed{EVP_PKEY_dup(identity.privateKey())};
    ASSERT_EQ(
        EVP_PKEY_set_utf8_string_param(compressed.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed"), 1);
    const json::Bytes compressedDer = certificateWithKey(compressed.get());
    ASSERT_NE(compressedDer, json::Bytes{});
    EXPECT_EQ(CompanionNearbyIdentity::certificatePin(compressedDer, CompanionDate::now()), identity.pin());

    crypto::PKey p384{EVP_EC_gen("secp384r1")};
    EXPECT_EQ(CompanionNearbyIdentity::certificatePin(certificateWithKey(p384.get()), CompanionDate::now()),
              std::nullopt);
}

TEST(NearbyIdentity, ServiceNameIsFixedByTheHostKey)
{
    const auto name = CompanionNearbyIdentity::serviceName(bytesOf(hostKey().publicKey()));
    EXPECT_EQ(name, "qm-b65418c0e339dce7549b756a019afedd");
    EXPECT_EQ(CompanionNearbyIdentity::serviceName(bytesOf(hostKey().publicKey())), name);
    EXPECT_NE(CompanionNearbyIdentity::serviceName(bytesOf(deviceKey().publicKey())), name);
}

TEST(NearbyIdentity, ScalarsBetweenZeroAndTheOrder)
{
    const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    const std::string belowOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
    const struct
    {
        json::Bytes scalar;
        bool accepted;
    } cases[] = {
        {json::Bytes(32, 0), false},    {unhex(std::string(62, '0') + "01"), true},
        {unhex(belowOrder), true},      {unhex(order), false},
        {json::Bytes(32, 0xFF), false}, {json::Bytes(31, 1), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nearby::isP256Scalar(c.scalar), c.accepted) << hex(c.scalar);
}

} // namespace pairwell::test
