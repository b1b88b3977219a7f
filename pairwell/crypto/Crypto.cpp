#include "pairwell/crypto/Crypto.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace pairwell::crypto {

namespace {

template <auto Free> struct FreeWith
{
    void operator()(auto *p) const noexcept { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, FreeWith<&EVP_PKEY_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeWith<&EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<&EVP_CIPHER_CTX_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, FreeWith<&EVP_KDF_CTX_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, FreeWith<&EVP_MAC_CTX_free>>;

// Algorithms fetched once: the EVP_sha256()-style getters fetch implicitly on
// every init, which costs a provider lookup per call. Fetched objects are
// immutable and safe to share between threads; they live for the process.
const EVP_MD *sha256Md()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return md;
}

const EVP_CIPHER *aes256Gcm()
{
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

EVP_KDF *hkdf()
{
    static EVP_KDF *const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

EVP_MAC *hmac()
{
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

[[noreturn]] void internal(const char *what)
{
    throw CryptoError(CryptoError::Code::Internal, what);
}

std::string sizeNeeded(std::string_view what, std::size_t size)
{
    return std::string(what) + " must be " + std::to_string(size) + " bytes";
}

void require(bool ok, const char *what)
{
    if (!ok)
        internal(what);
}

int intSize(std::size_t n)
{
    if (n > static_cast<std::size_t>(INT32_MAX))
        throw CryptoError(CryptoError::Code::InvalidKey, "input too large");
    return static_cast<int>(n);
}

} // namespace

SecretBytes::SecretBytes(SecretBytes &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.wipe();
}

SecretBytes &SecretBytes::operator=(const SecretBytes &other)
{
    if (this != &other) {
        wipe();
        m_bytes = other.m_bytes;
    }
    return *this;
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.wipe();
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    wipe();
}

void SecretBytes::wipe() noexcept
{
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

std::string CryptoError::description() const
{
    switch (m_code) {
    case Code::InvalidKey:
        return "The key isn’t valid.";
    case Code::AuthenticationFailed:
        return "The message couldn’t be authenticated.";
    case Code::IncorrectParameterSize:
        return "The data has the wrong size.";
    case Code::Internal:
        break;
    }
    return "A cryptographic operation failed.";
}

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > 0)
        require(RAND_bytes(out.data(), intSize(count)) == 1, "RAND_bytes");
    return out;
}

Sha256Digest sha256(ByteView data)
{
    Sha256Digest out{};
    unsigned int len = 0;
    require(sha256Md() && EVP_Digest(data.data(), data.size(), out.data(), &len, sha256Md(), nullptr) == 1
                && len == out.size(),
            "EVP_Digest");
    return out;
}

void releaseThreadState() noexcept
{
    OPENSSL_thread_stop();
}

HmacSha256Digest hmacSha256(ByteView key, ByteView data)
{
    MacCtx ctx{hmac() ? EVP_MAC_CTX_new(hmac()) : nullptr};
    require(ctx != nullptr, "EVP_MAC_CTX_new");
    char digest[] = "SHA2-256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // A null key pointer means "keep the previous key"; an empty key needs a
    // real one.
    static const std::uint8_t kEmpty = 0;
    require(EVP_MAC_init(ctx.get(), key.empty() ? &kEmpty : key.data(), key.size(), params) == 1, "EVP_MAC_init");
    require(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "EVP_MAC_update");
    HmacSha256Digest out{};
    std::size_t len = 0;
    require(EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1 && len == out.size(), "EVP_MAC_final");
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b)
{
    // The length is public; only the contents are compared in constant time.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length)
{
    KdfCtx ctx{hkdf() ? EVP_KDF_CTX_new(hkdf()) : nullptr};
    require(ctx != nullptr, "EVP_KDF_CTX_new");
    char digest[] = "SHA2-256";
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t *>(inputKey.data()),
                                                    inputKey.size());
    // An empty salt or info is left out rather than passed as a null buffer,
    // which OpenSSL refuses; RFC 5869 reads a missing salt as zeros, as HKDF
    // itself does.
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(salt.data()),
                                                        salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t *>(info.data()),
                                                        info.size());
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(length);
    require(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1, "EVP_KDF_derive");
    return SecretBytes(std::move(out));
}

Ed25519KeyPair ed25519FromPrivateKey(ByteView privateKey)
{
    if (privateKey.size() != kEd25519SeedSize)
        throw CryptoError(CryptoError::Code::InvalidKey, sizeNeeded("An Ed25519 private key", kEd25519SeedSize));
    PKey key{EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size())};
    if (!key)
        throw CryptoError(CryptoError::Code::InvalidKey, "Ed25519 private key rejected");
    Ed25519KeyPair pair;
    std::size_t len = pair.publicKey.size();
    require(EVP_PKEY_get_raw_public_key(key.get(), pair.publicKey.data(), &len) == 1 && len == pair.publicKey.size(),
            "EVP_PKEY_get_raw_public_key");
    pair.privateKey = SecretBytes(Bytes(privateKey.begin(), privateKey.end()));
    return pair;
}

Ed25519KeyPair ed25519Generate()
{
    const SecretBytes seed(randomBytes(kEd25519SeedSize));
    return ed25519FromPrivateKey(seed.view());
}

Ed25519Signature ed25519Sign(ByteView privateKey, ByteView message)
{
    return Ed25519PrivateKey(privateKey).sign(message);
}

Ed25519PrivateKey::Ed25519PrivateKey(ByteView seed)
{
    if (seed.size() != kEd25519SeedSize)
        throw CryptoError(CryptoError::Code::InvalidKey, sizeNeeded("An Ed25519 private key", kEd25519SeedSize));
    EVP_PKEY *raw = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (!raw)
        throw CryptoError(CryptoError::Code::InvalidKey, "Ed25519 private key rejected");
    m_key.reset(raw, EVP_PKEY_free);
    std::size_t len = m_publicKey.size();
    require(EVP_PKEY_get_raw_public_key(raw, m_publicKey.data(), &len) == 1 && len == m_publicKey.size(),
            "EVP_PKEY_get_raw_public_key");
}

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    const SecretBytes seed(randomBytes(kEd25519SeedSize));
    return Ed25519PrivateKey(seed.view());
}

SecretBytes Ed25519PrivateKey::seed() const
{
    Bytes out(kEd25519SeedSize);
    std::size_t len = out.size();
    require(EVP_PKEY_get_raw_private_key(m_key.get(), out.data(), &len) == 1 && len == out.size(),
            "EVP_PKEY_get_raw_private_key");
    return SecretBytes(std::move(out));
}

Ed25519Signature Ed25519PrivateKey::sign(ByteView message) const
{
    MdCtx ctx{EVP_MD_CTX_new()};
    require(ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) == 1, "EVP_DigestSignInit");
    Ed25519Signature signature{};
    std::size_t len = signature.size();
    require(EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) == 1
                && len == signature.size(),
            "EVP_DigestSign");
    return signature;
}

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature)
{
    if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize)
        return false;
    PKey key{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size())};
    if (!key)
        return false;
    MdCtx ctx{EVP_MD_CTX_new()};
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

namespace {
void checkGcmSizes(ByteView key, ByteView nonce)
{
    if (key.size() != kAes256KeySize)
        throw CryptoError(CryptoError::Code::InvalidKey, sizeNeeded("An AES-256-GCM key", kAes256KeySize));
    if (nonce.size() != kGcmNonceSize)
        throw CryptoError(CryptoError::Code::IncorrectParameterSize, sizeNeeded("An AES-256-GCM nonce", kGcmNonceSize));
}
} // namespace

void aesGcmSealAppend(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad, Bytes &out)
{
    checkGcmSizes(key, nonce);
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    require(ctx && EVP_EncryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) == 1,
            "EVP_EncryptInit_ex2");
    int len = 0;
    if (!aad.empty())
        require(EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), intSize(aad.size())) == 1, "aad");
    const std::size_t start = out.size();
    out.resize(start + plaintext.size() + kGcmTagSize);
    std::uint8_t *const box = out.data() + start;
    int written = 0;
    if (!plaintext.empty()) {
        require(EVP_EncryptUpdate(ctx.get(), box, &len, plaintext.data(), intSize(plaintext.size())) == 1,
                "EVP_EncryptUpdate");
        written = len;
    }
    require(EVP_EncryptFinal_ex(ctx.get(), box + written, &len) == 1, "EVP_EncryptFinal_ex");
    written += len;
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, box + written) == 1, "tag");
    out.resize(start + static_cast<std::size_t>(written) + kGcmTagSize);
}

Bytes aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad)
{
    Bytes out;
    out.reserve(plaintext.size() + kGcmTagSize);
    aesGcmSealAppend(key, nonce, plaintext, aad, out);
    return out;
}

SecretBytes aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad)
{
    checkGcmSizes(key, nonce);
    if (sealed.size() < kGcmTagSize)
        throw CryptoError(CryptoError::Code::IncorrectParameterSize, "sealed box shorter than its tag");
    const std::size_t cipherSize = sealed.size() - kGcmTagSize;
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    require(ctx && EVP_DecryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) == 1,
            "EVP_DecryptInit_ex2");
    int len = 0;
    if (!aad.empty())
        require(EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), intSize(aad.size())) == 1, "aad");
    Bytes out(cipherSize);
    int written = 0;
    if (cipherSize > 0) {
        require(EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), intSize(cipherSize)) == 1,
                "EVP_DecryptUpdate");
        written = len;
    }
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                                const_cast<std::uint8_t *>(sealed.data() + cipherSize))
                == 1,
            "tag");
    SecretBytes plain(std::move(out)); // wiped on every exit below, the failed tag included
    std::uint8_t tail[kGcmTagSize];
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &len) != 1)
        throw CryptoError(CryptoError::Code::AuthenticationFailed, "GCM tag mismatch");
    (void)written;
    return plain;
}

} // namespace pairwell::crypto
