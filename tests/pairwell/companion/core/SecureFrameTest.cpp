#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"

#include <functional>
#include <variant>

namespace coretest {
using Code = CompanionAuthorizationError::Code;
using Purpose = CompanionSecureFrame::Purpose;

namespace {

const json::Bytes kKey(32, 0x42);
const json::Bytes kSecret(32, 0x11);
// RFC 8032 test 2's public key, standing in for the host's.
const json::Bytes kHostKey{0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a,
                           0xa7, 0x4d, 0x1b, 0x7e, 0xbc, 0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4,
                           0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c};

using Failure = std::variant<Code, crypto::CryptoError::Code>;

template <class F> std::optional<Failure> failure(F &&f)
{
    try {
        f();
    } catch (const CompanionAuthorizationError &e) {
        return e.code();
    } catch (const crypto::CryptoError &e) {
        return e.code();
    }
    return std::nullopt;
}

SignedCompanionCommand signedStop()
{
    return SignedCompanionCommand::sign(command(), deviceKey());
}

CompanionSecureFrame sealedStop()
{
    return CompanionSecureFrame::seal(signedStop(), kCommandId, Purpose::command, grant(), kKey);
}

json::Bytes hexBytes(std::string_view text)
{
    json::Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace

TEST(CompanionSecureFrame, SealsUnderTheGrantAndOpensAgain)
{
    const CompanionSecureFrame first = sealedStop();
    const CompanionSecureFrame second = sealedStop();
    EXPECT_EQ(first.version, 2);
    EXPECT_EQ(first.workspaceID, kWorkspace);
    EXPECT_EQ(first.deviceID, kDevice);
    EXPECT_EQ(first.generation, 1);
    EXPECT_NE(first.sealed, second.sealed); // a fresh nonce each time
    EXPECT_EQ(first.open<SignedCompanionCommand>(Purpose::command, grant(), kKey), signedStop());
    EXPECT_EQ(second.open<SignedCompanionCommand>(Purpose::command, grant(), kKey), signedStop());

    // The frame travels as a record body and comes back unchanged.
    const CompanionSecureFrame back = roundTrip(first);
    EXPECT_EQ(back, first);
    EXPECT_EQ(back.open<SignedCompanionCommand>(Purpose::command, grant(), kKey), signedStop());
}

TEST(CompanionSecureFrame, AuthenticatedDataBindsTheHeader)
{
    const CompanionSecureFrame frame = sealedStop();
    const json::Bytes aad = frame.authenticatedData(Purpose::command);
    EXPECT_EQ(aad.size(), 149u);
    EXPECT_EQ(text(aad), std::string("Quillmere companion frame v2\0"
                                     "C0FFEE00-1234-4ABC-8DEF-0123456789AB\0"
                                     "6F9619FF-8B86-D011-B42D-00C04FC964FF\0"
                                     "1B4E28BA-2FA1-11D2-883F-0016D3CCA427\0"
                                     "1\0command",
                                     149));
    // The sealed bytes are nonce, ciphertext of the payload's JSON, tag.
    const std::string payload = json::write(encode(signedStop()));
    ASSERT_EQ(frame.sealed.size(), 12 + payload.size() + 16);
    const crypto::ByteView all(frame.sealed);
    EXPECT_EQ(text(crypto::aesGcmOpen(kKey, all.first(12), all.subspan(12), aad).bytes()), payload);
}

TEST(CompanionSecureFrame, PayloadsUpTo49152BytesSeal)
{
    const std::string atLimit = "\"" + std::string(49150, 'p') + "\"";
    const auto frame = CompanionSecureFrame::sealJson(atLimit, kCommandId, Purpose::receipt, grant(), kKey);
    EXPECT_EQ(frame.sealed.size(), CompanionSecureFrame::maximumSealedSize);
    EXPECT_EQ(frame.open<std::string>(Purpose::receipt, grant(), kKey), std::string(49150, 'p'));

    const std::string over = "\"" + std::string(49151, 'p') + "\"";
    EXPECT_EQ(failure([&] { CompanionSecureFrame::sealJson(over, kCommandId, Purpose::receipt, grant(), kKey); }),
              Failure(Code::invalidPayload));
}

TEST(CompanionSecureFrame, SealingRefusesGrantsOutOfForce)
{
    const struct
    {
        const char *why;
        std::function<void(CompanionGrant &, json::Bytes &)> change;
        Failure expected;
    } cases[] = {
        {"generation 0", [](auto &g, auto &) { g.generation = 0; }, Code::revokedDevice},
        {"revoked", [](auto &g, auto &) { g.revokedAt = kNow; }, Code::revokedDevice},
        {"16-byte key", [](auto &, auto &k) { k.resize(16); }, crypto::CryptoError::Code::InvalidKey},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        CompanionGrant g = grant();
        json::Bytes key = kKey;
        c.change(g, key);
        EXPECT_EQ(failure([&] { CompanionSecureFrame::seal(signedStop(), kCommandId, Purpose::command, g, key); }),
                  c.expected);
    }
}

// Every header field, the sealed bytes, the key and the grant, tampered one
// at a time; header checks come before any decryption.
TEST(CompanionSecureFrame, OpeningRefusesEveryTamperedField)
{
    using Crypto = crypto::CryptoError::Code;
    const struct
    {
        const char *why;
        std::function<void(CompanionSecureFrame &, CompanionGrant &, json::Bytes &, Purpose &)> change;
        std::optional<Failure> expected;
    } cases[] = {
        {"untouched", [](auto &, auto &, auto &, auto &) {}, std::nullopt},
        {"version 1", [](auto &f, auto &, auto &, auto &) { f.version = 1; }, Code::unsupportedProtocol},
        {"version 3, key wrong too",
         [](auto &f, auto &, auto &k, auto &) {
             f.version = 3;
             k.assign(32, 0);
         },
         Code::unsupportedProtocol},
        {"workspace", [](auto &f, auto &, auto &, auto &) { f.workspaceID = kOtherWorkspace; }, Code::wrongWorkspace},
        {"device", [](auto &f, auto &, auto &, auto &) { f.deviceID = kOtherDevice; }, Code::wrongWorkspace},
        {"grant of another device", [](auto &, auto &g, auto &, auto &) { g.deviceID = kOtherDevice; },
         Code::wrongWorkspace},
        {"generation", [](auto &f, auto &, auto &, auto &) { f.generation = 2; }, Code::revokedDevice},
        {"grant of the next generation", [](auto &, auto &g, auto &, auto &) { g.generation = 2; },
         Code::revokedDevice},
        {"revoked copy of the grant", [](auto &, auto &g, auto &, auto &) { g.revokedAt = kNow; }, Code::revokedDevice},
        {"purpose", [](auto &f, auto &, auto &, auto &) { f.purpose = Purpose::receipt; }, Code::invalidPayload},
        {"opened as another purpose", [](auto &, auto &, auto &, auto &p) { p = Purpose::threadPage; },
         Code::invalidPayload},
        {"sealed of 49,181 bytes", [](auto &f, auto &, auto &, auto &) { f.sealed.resize(49181); },
         Code::invalidPayload},
        {"sealed of 27 bytes", [](auto &f, auto &, auto &, auto &) { f.sealed.resize(27); },
         Crypto::IncorrectParameterSize},
        {"id", [](auto &f, auto &, auto &, auto &) { f.id = kOtherDevice; }, Crypto::AuthenticationFailed},
        {"generation with the grant",
         [](auto &f, auto &g, auto &, auto &) {
             f.generation = 2;
             g.generation = 2;
         },
         Crypto::AuthenticationFailed},
        {"workspace with the grant",
         [](auto &f, auto &g, auto &, auto &) {
             f.workspaceID = kOtherWorkspace;
             g.workspaceID = kOtherWorkspace;
         },
         Crypto::AuthenticationFailed},
        {"nonce bit", [](auto &f, auto &, auto &, auto &) { f.sealed[0] ^= 1; }, Crypto::AuthenticationFailed},
        {"ciphertext bit", [](auto &f, auto &, auto &, auto &) { f.sealed[20] ^= 1; }, Crypto::AuthenticationFailed},
        {"tag bit", [](auto &f, auto &, auto &, auto &) { f.sealed.back() ^= 1; }, Crypto::AuthenticationFailed},
        {"key", [](auto &, auto &, auto &k, auto &) { k[0] ^= 1; }, Crypto::AuthenticationFailed},
    };
    const CompanionSecureFrame sealed = sealedStop();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        CompanionSecureFrame frame = sealed;
        CompanionGrant g = grant();
        json::Bytes key = kKey;
        Purpose expected = Purpose::command;
        c.change(frame, g, key, expected);
        EXPECT_EQ(failure([&] { frame.open<SignedCompanionCommand>(expected, g, key); }), c.expected);
    }
}

TEST(CompanionSecureFrame, RevocationPayloadIsABareNumber)
{
    const CompanionDate revokedAt{787000123.456};
    const auto frame = CompanionSecureFrame::seal(revokedAt, kCommandId, Purpose::revocation, grant(), kKey);
    EXPECT_EQ(text(frame.openJson(Purpose::revocation, grant(), kKey).bytes()), "787000123.456");
    EXPECT_EQ(frame.open<CompanionDate>(Purpose::revocation, grant(), kKey), revokedAt);
}

TEST(CompanionTrafficKey, DerivesTheSameKeyOnBothEnds)
{
    const auto key = companionTrafficKey(kWorkspace, kAccount, kHostKey, kSecret, grant());
    ASSERT_TRUE(key);
    // Computed independently from the label, the info layout and RFC 5869.
    EXPECT_EQ(key->bytes(), hexBytes("237ade85a56af59436bf30c8722d925ebf8ab83d052d2e371f98e70c8f228467"));
    EXPECT_EQ(companionTrafficKey(kWorkspace, kAccount, kHostKey, kSecret, roundTrip(grant()))->bytes(), key->bytes());

    const struct
    {
        const char *why;
        std::function<void(CompanionGrant &, json::Bytes &)> change;
    } different[] = {
        {"generation", [](auto &g, auto &) { g.generation = 2; }},
        {"device", [](auto &g, auto &) { g.deviceID = kOtherDevice; }},
        {"device key", [](auto &g, auto &) { g.publicKey[0] ^= 1; }},
        {"host key", [](auto &, auto &host) { host[31] ^= 1; }},
    };
    for (const auto &c : different) {
        SCOPED_TRACE(c.why);
        CompanionGrant g = grant();
        json::Bytes host = kHostKey;
        c.change(g, host);
        EXPECT_NE(companionTrafficKey(kWorkspace, kAccount, host, kSecret, g)->bytes(), key->bytes());
    }
}

TEST(CompanionTrafficKey, RefusesGrantsThatDoNotFitTheInvitation)
{
    const struct
    {
        const char *why;
        std::function<void(CompanionGrant &, json::Bytes &)> change;
    } cases[] = {
        {"another workspace", [](auto &g, auto &) { g.workspaceID = kOtherWorkspace; }},
        {"account in another letter case", [](auto &g, auto &) { g.accountID = "_5F1A2B3C4D"; }},
        {"generation 0", [](auto &g, auto &) { g.generation = 0; }},
        {"revoked", [](auto &g, auto &) { g.revokedAt = kNow; }},
        {"31-byte device key", [](auto &g, auto &) { g.publicKey.pop_back(); }},
        {"31-byte secret", [](auto &, auto &secret) { secret.pop_back(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        CompanionGrant g = grant();
        json::Bytes secret = kSecret;
        c.change(g, secret);
        EXPECT_FALSE(companionTrafficKey(kWorkspace, kAccount, kHostKey, secret, g));
    }
}

} // namespace coretest
