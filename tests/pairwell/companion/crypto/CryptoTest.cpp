#include "pairwell/crypto/Crypto.h"

#include <gtest/gtest.h>
#include <string>

using namespace pairwell::crypto;

namespace {

Bytes hex(std::string_view text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

Bytes repeat(std::uint8_t byte, std::size_t count)
{
    return Bytes(count, byte);
}

Bytes ascii(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes counting(std::uint8_t from, std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(from + i);
    return out;
}

template <std::size_t N> Bytes bytesOf(const std::array<std::uint8_t, N> &a)
{
    return Bytes(a.begin(), a.end());
}

Bytes flipBit(Bytes b, std::size_t index)
{
    b[index] ^= 0x01;
    return b;
}

} // namespace

TEST(Sha256, MatchesPublishedDigests)
{
    const struct
    {
        Bytes message;
        const char *digest;
    } cases[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {ascii("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {ascii("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytesOf(sha256(c.message)), hex(c.digest)) << c.digest;
}

// RFC 4231, the SHA-256 rows (case 5 truncates its output and is left out).
TEST(HmacSha256, MatchesRfc4231AndComparesInConstantTime)
{
    const struct
    {
        const char *name;
        Bytes key;
        Bytes data;
        const char *mac;
    } cases[] = {
        {"case 1", repeat(0x0b, 20), ascii("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", ascii("Jefe"), ascii("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", repeat(0xaa, 20), repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", counting(0x01, 25), repeat(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6", repeat(0xaa, 131), ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7", repeat(0xaa, 131),
         ascii("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
               "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"empty key and data", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mac = bytesOf(hmacSha256(c.key, c.data));
        EXPECT_EQ(mac, hex(c.mac));
        EXPECT_TRUE(constantTimeEqual(mac, hex(c.mac)));
        EXPECT_FALSE(constantTimeEqual(flipBit(mac, 31), hex(c.mac)));
        EXPECT_FALSE(constantTimeEqual(Bytes(mac.begin(), mac.end() - 1), hex(c.mac)));
    }
    EXPECT_TRUE(constantTimeEqual({}, {}));
}

// RFC 5869 appendix A, the SHA-256 cases.
TEST(HkdfSha256, MatchesRfc5869)
{
    const struct
    {
        const char *name;
        Bytes ikm;
        Bytes salt;
        Bytes info;
        std::size_t length;
        const char *okm;
    } cases[] = {
        {"A.1 basic", repeat(0x0b, 22), counting(0x00, 13), counting(0xf0, 10), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2 long inputs", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c"
         "2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3 empty salt and info",
         repeat(0x0b, 22),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hkdfSha256(c.ikm, c.salt, c.info, c.length).bytes(), hex(c.okm));
        // Any change to an input changes the key.
        EXPECT_NE(hkdfSha256(flipBit(c.ikm, 0), c.salt, c.info, c.length).bytes(), hex(c.okm));
        EXPECT_NE(hkdfSha256(c.ikm, c.salt, ascii("x"), c.length).bytes(), hex(c.okm));
    }
}

// RFC 8032 section 7.1, tests 1 to 3.
TEST(Ed25519, MatchesRfc8032AndRefusesTampering)
{
    const struct
    {
        const char *name;
        const char *secret;
        const char *publicKey;
        const char *message;
        const char *signature;
    } cases[] = {
        {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
        {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "28dc027beceea1ec40a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes secret = hex(c.secret), publicKey = hex(c.publicKey), message = hex(c.message),
                    signature = hex(c.signature);

        const Ed25519PrivateKey key(secret);
        EXPECT_EQ(bytesOf(key.publicKey()), publicKey);
        EXPECT_EQ(key.seed().bytes(), secret);
        EXPECT_EQ(bytesOf(key.sign(message)), signature);
        EXPECT_EQ(bytesOf(ed25519Sign(secret, message)), signature);
        EXPECT_EQ(bytesOf(ed25519FromPrivateKey(secret).publicKey), publicKey);
        EXPECT_TRUE(ed25519Verify(publicKey, message, signature));

        Bytes longer = message;
        longer.push_back(0);
        const struct
        {
            const char *what;
            Bytes publicKey, message, signature;
        } tampered[] = {
            {"signature R bit", publicKey, message, flipBit(signature, 0)},
            {"signature S bit", publicKey, message, flipBit(signature, 40)},
            {"message", publicKey, longer, signature},
            {"public key bit", flipBit(publicKey, 5), message, signature},
            {"63-byte signature", publicKey, message, Bytes(signature.begin(), signature.end() - 1)},
            {"31-byte public key", Bytes(publicKey.begin() + 1, publicKey.end()), message, signature},
            {"33-byte public key",
             [&] {
                 auto k = publicKey;
                 k.push_back(0);
                 return k;
             }(),
             message, signature},
        };
        for (const auto &t : tampered) {
            SCOPED_TRACE(t.what);
            EXPECT_FALSE(ed25519Verify(t.publicKey, t.message, t.signature));
        }
    }
    EXPECT_THROW(Ed25519PrivateKey(Bytes(31, 1)), CryptoError);
    EXPECT_THROW(ed25519Sign(Bytes(33, 1), {}), CryptoError);
}

TEST(Ed25519, GeneratedKeysSignAndVerify)
{
    const auto key = Ed25519PrivateKey::generate();
    const auto other = Ed25519PrivateKey::generate();
    EXPECT_NE(key.publicKey(), other.publicKey());
    const Bytes message = ascii("hello");
    EXPECT_TRUE(ed25519Verify(key.publicKey(), message, key.sign(message)));
    EXPECT_FALSE(ed25519Verify(other.publicKey(), message, key.sign(message)));
}

// McGrew and Viega's GCM paper, test case 16: AES-256 with
// additional data.
TEST(AesGcm, MatchesGcmTestCase16AndRefusesTampering)
{
    const Bytes key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const Bytes nonce = hex("cafebabefacedbaddecaf888");
    const Bytes plaintext =
        hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
            "49a6b525b16aedf5aa0de657ba637b39");
    const Bytes aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const Bytes expected =
        hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
            "56828838c5f61e6393ba7a0abcc9f662"
            "76fc6ece0f4e1768cddf8853bb2d551b");

    const Bytes sealed = aesGcmSeal(key, nonce, plaintext, aad);
    EXPECT_EQ(sealed, expected);
    EXPECT_EQ(aesGcmOpen(key, nonce, sealed, aad).bytes(), plaintext);

    const struct
    {
        const char *what;
        Bytes key, nonce, sealed, aad;
    } tampered[] = {
        {"ciphertext bit", key, nonce, flipBit(sealed, 3), aad},
        {"tag bit", key, nonce, flipBit(sealed, sealed.size() - 1), aad},
        {"aad bit", key, nonce, sealed, flipBit(aad, 0)},
        {"aad dropped", key, nonce, sealed, {}},
        {"nonce bit", key, flipBit(nonce, 11), sealed, aad},
        {"key bit", flipBit(key, 0), nonce, sealed, aad},
        {"truncated", key, nonce, Bytes(sealed.begin(), sealed.end() - 1), aad},
    };
    for (const auto &t : tampered) {
        SCOPED_TRACE(t.what);
        try {
            aesGcmOpen(t.key, t.nonce, t.sealed, t.aad);
            ADD_FAILURE() << "opened";
        } catch (const CryptoError &e) {
            EXPECT_EQ(e.code(), CryptoError::Code::AuthenticationFailed);
        }
    }

    const struct
    {
        const char *what;
        Bytes key, nonce, sealed;
        CryptoError::Code code;
    } sizes[] = {
        {"16-byte key", Bytes(16, 1), nonce, sealed, CryptoError::Code::InvalidKey},
        {"11-byte nonce", key, Bytes(11, 1), sealed, CryptoError::Code::IncorrectParameterSize},
        {"sealed shorter than a tag", key, nonce, Bytes(15, 1), CryptoError::Code::IncorrectParameterSize},
    };
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.what);
        try {
            aesGcmOpen(s.key, s.nonce, s.sealed, aad);
            ADD_FAILURE() << "opened";
        } catch (const CryptoError &e) {
            EXPECT_EQ(e.code(), s.code);
        }
    }
    // An empty plaintext still carries a tag that authenticates the aad.
    const Bytes empty = aesGcmSeal(key, nonce, {}, aad);
    EXPECT_EQ(empty.size(), kGcmTagSize);
    EXPECT_TRUE(aesGcmOpen(key, nonce, empty, aad).bytes().empty());
    EXPECT_THROW(aesGcmOpen(key, nonce, empty, {}), CryptoError);
}

TEST(RandomBytes, AreFreshEachCall)
{
    EXPECT_EQ(randomBytes(0).size(), 0u);
    const Bytes a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(SecretBytes, MovesLeaveTheSourceEmpty)
{
    SecretBytes a(Bytes{1, 2, 3});
    SecretBytes b(std::move(a));
    EXPECT_EQ(b.bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(a.size(), 0u); // NOLINT(bugprone-use-after-move): the wipe is the point
    SecretBytes c;
    c = b;
    EXPECT_EQ(c.bytes(), b.bytes());
}
