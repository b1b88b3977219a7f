#include "pairwell/companion/cloud/RelaySeal.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"

#include <array>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <system_error>
#include <unistd.h>

namespace pairwell {

namespace {

template <auto Free> struct FreeWith
{
    void operator()(auto *p) const noexcept { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<&EVP_CIPHER_CTX_free>>;
using File = std::unique_ptr<std::FILE, FreeWith<&std::fclose>>;

constexpr std::size_t kChunk = 1 << 20;

void appendBigEndian(json::Bytes &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t readBigEndian(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

json::Bytes additionalData(const RelaySealPlace &place, std::uint32_t generation)
{
    json::Bytes ad;
    ad.reserve(kRelaySealLabel.size() + place.recordType.size() + place.recordName.size() + place.field.size() + 7);
    const auto append = [&](std::string_view s) { ad.insert(ad.end(), s.begin(), s.end()); };
    append(kRelaySealLabel);
    append(place.recordType);
    ad.push_back(0);
    append(place.recordName);
    ad.push_back(0);
    append(place.field);
    ad.push_back(0);
    appendBigEndian(ad, generation);
    return ad;
}

json::Bytes header(std::uint32_t generation, crypto::ByteView nonce)
{
    json::Bytes out;
    out.reserve(kRelaySealHeaderSize);
    out.push_back(kRelaySealVersion);
    appendBigEndian(out, generation);
    out.insert(out.end(), nonce.begin(), nonce.end());
    return out;
}

[[noreturn]] void ioFailure(const char *what, const std::filesystem::path &path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

File openStream(const std::filesystem::path &path)
{
    File file{std::fopen(path.c_str(), "rb")};
    if (!file)
        ioFailure("cannot open file", path);
    return file;
}

// Both the sealed and the opened form are the user's alone.
File createStream(const std::filesystem::path &path)
{
    const int fd = openPrivateFile(path);
    File file{::fdopen(fd, "wb")};
    if (!file) {
        ::close(fd);
        ioFailure("cannot open file", path);
    }
    return file;
}

void writeAll(std::FILE *file, const std::uint8_t *data, std::size_t size, const std::filesystem::path &path)
{
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        ioFailure("cannot write file", path);
}

CipherCtx gcm(crypto::ByteView key, crypto::ByteView nonce, crypto::ByteView ad, bool encrypt)
{
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    int len = 0;
    const bool ok = ctx && cipher
                    && EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), encrypt ? 1 : 0, nullptr) == 1
                    && EVP_CipherUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) == 1;
    if (!ok)
        throw crypto::CryptoError(crypto::CryptoError::Code::Internal, "AES-256-GCM");
    return ctx;
}

} // namespace

RelaySeal::RelaySeal(Uuid account, const std::vector<RelayKey> &keys) : m_account(account)
{
    if (keys.empty())
        throw crypto::CryptoError(crypto::CryptoError::Code::InvalidKey, "no relay key");
    const crypto::ByteView salt(account.bytes);
    for (const RelayKey &k : keys) {
        if (k.key.size() != crypto::kAes256KeySize)
            throw crypto::CryptoError(crypto::CryptoError::Code::InvalidKey, "the relay key must be 32 bytes");
        m_keys.push_back({k.generation, crypto::hkdfSha256(k.key.view(), salt, crypto::view(kRelaySealKeyInfo),
                                                           crypto::kAes256KeySize)});
    }
    m_nameKey = crypto::hkdfSha256(keys.front().key.view(), salt, crypto::view(kRelayNameKeyInfo), crypto::kSha256Size);
}

const RelaySeal::Generation *RelaySeal::find(std::uint32_t generation) const
{
    for (const Generation &g : m_keys)
        if (g.generation == generation)
            return &g;
    return nullptr;
}

json::Bytes RelaySeal::seal(const RelaySealPlace &place, crypto::ByteView plaintext) const
{
    const Generation &g = m_keys.front();
    const json::Bytes nonce = crypto::randomBytes(crypto::kGcmNonceSize);
    json::Bytes out = header(g.generation, nonce);
    out.reserve(kRelaySealOverhead + plaintext.size());
    crypto::aesGcmSealAppend(g.sealKey.view(), nonce, plaintext, additionalData(place, g.generation), out);
    return out;
}

std::optional<crypto::SecretBytes> RelaySeal::open(const RelaySealPlace &place, crypto::ByteView sealed) const
{
    if (sealed.size() < kRelaySealOverhead || sealed[0] != kRelaySealVersion)
        return std::nullopt;
    const std::uint32_t generation = readBigEndian(sealed.data() + 1);
    const Generation *g = find(generation);
    if (!g)
        return std::nullopt;
    try {
        return crypto::aesGcmOpen(g->sealKey.view(), sealed.subspan(5, crypto::kGcmNonceSize),
                                  sealed.subspan(kRelaySealHeaderSize), additionalData(place, generation));
    } catch (const crypto::CryptoError &) {
        return std::nullopt;
    }
}

void RelaySeal::sealFile(const RelaySealPlace &place, const std::filesystem::path &plain,
                         const std::filesystem::path &sealed) const
{
    const Generation &g = m_keys.front();
    const json::Bytes nonce = crypto::randomBytes(crypto::kGcmNonceSize);
    const File in = openStream(plain);
    const File out = createStream(sealed);
    const json::Bytes head = header(g.generation, nonce);
    writeAll(out.get(), head.data(), head.size(), sealed);
    const CipherCtx ctx = gcm(g.sealKey.view(), nonce, additionalData(place, g.generation), true);
    std::vector<std::uint8_t> buffer(kChunk), cipher(kChunk + crypto::kGcmTagSize);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n == 0 && std::ferror(in.get()))
            ioFailure("cannot read file", plain);
        if (n == 0)
            break;
        int len = 0;
        if (EVP_CipherUpdate(ctx.get(), cipher.data(), &len, buffer.data(), static_cast<int>(n)) != 1)
            throw crypto::CryptoError(crypto::CryptoError::Code::Internal, "EVP_CipherUpdate");
        writeAll(out.get(), cipher.data(), static_cast<std::size_t>(len), sealed);
    }
    int len = 0;
    std::array<std::uint8_t, crypto::kGcmTagSize> tag{};
    if (EVP_CipherFinal_ex(ctx.get(), cipher.data(), &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1)
        throw crypto::CryptoError(crypto::CryptoError::Code::Internal, "EVP_CipherFinal_ex");
    writeAll(out.get(), cipher.data(), static_cast<std::size_t>(len), sealed);
    writeAll(out.get(), tag.data(), tag.size(), sealed);
    if (std::fflush(out.get()) != 0)
        ioFailure("cannot write file", sealed);
}

std::optional<std::uint32_t> RelaySeal::generationOf(crypto::ByteView sealed)
{
    if (sealed.size() < kRelaySealOverhead || sealed[0] != kRelaySealVersion)
        return std::nullopt;
    return readBigEndian(sealed.data() + 1);
}

bool RelaySeal::openFile(const RelaySealPlace &place, const std::filesystem::path &sealed,
                         const std::filesystem::path &plain, std::uint32_t *opened) const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(sealed, error);
    if (error || size < kRelaySealOverhead)
        return false;
    const File in = openStream(sealed);
    std::array<std::uint8_t, kRelaySealHeaderSize> head{};
    if (std::fread(head.data(), 1, head.size(), in.get()) != head.size() || head[0] != kRelaySealVersion)
        return false;
    const std::uint32_t generation = readBigEndian(head.data() + 1);
    const Generation *g = find(generation);
    if (!g)
        return false;
    bool verified = false;
    {
        const File out = createStream(plain);
        const CipherCtx ctx =
            gcm(g->sealKey.view(), crypto::ByteView(head).subspan(5), additionalData(place, generation), false);
        std::uintmax_t remaining = size - kRelaySealOverhead;
        std::vector<std::uint8_t> buffer(kChunk), clear(kChunk + crypto::kGcmTagSize);
        bool ok = true;
        while (ok && remaining > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(remaining, buffer.size()));
            ok = std::fread(buffer.data(), 1, want, in.get()) == want;
            int len = 0;
            ok = ok && EVP_CipherUpdate(ctx.get(), clear.data(), &len, buffer.data(), static_cast<int>(want)) == 1;
            if (ok)
                writeAll(out.get(), clear.data(), static_cast<std::size_t>(len), plain);
            remaining -= want;
        }
        std::array<std::uint8_t, crypto::kGcmTagSize> tag{};
        int len = 0;
        verified =
            ok && std::fread(tag.data(), 1, tag.size(), in.get()) == tag.size()
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1
            && EVP_CipherFinal_ex(ctx.get(), clear.data(), &len) == 1 && std::fflush(out.get()) == 0;
    }
    if (!verified) {
        std::filesystem::remove(plain, error);
        return false;
    }
    if (opened)
        *opened = generation;
    return true;
}

std::string RelaySeal::fileDigestName(std::string_view sha256Hex) const
{
    // A name that spells no digest is kept apart by its own bytes.
    const json::Bytes digest = fromHex(sha256Hex).value_or(json::Bytes(sha256Hex.begin(), sha256Hex.end()));
    return lowerHex(crypto::hmacSha256(m_nameKey.view(), digest));
}

json::Bytes encodeSealedValue(const RelayValue &value)
{
    json::Value v = json::Value::object();
    if (const auto *s = std::get_if<std::string>(&value))
        v["s"] = *s;
    else if (const auto *i = std::get_if<std::int64_t>(&value))
        v["i"] = *i;
    else if (const auto *d = std::get_if<CompanionDate>(&value))
        v["d"] = d->secondsSince2001;
    else if (const auto *b = std::get_if<json::Bytes>(&value))
        v["b"] = json::base64Encode(*b);
    const std::string text = json::write(v);
    return {text.begin(), text.end()};
}

std::optional<RelayValue> decodeSealedValue(crypto::ByteView bytes)
{
    const auto v = json::tryParse({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
    if (!v || !v->is_object() || v->size() != 1)
        return std::nullopt;
    const auto it = v->begin();
    const std::string &key = it.key();
    const json::Value &value = it.value();
    if (key == "s" && value.is_string())
        return RelayValue{value.get<std::string>()};
    if (key == "i")
        if (const auto i = json::wholeNumber(value); i && !value.is_number_float())
            return RelayValue{*i};
    if (key == "d" && value.is_number())
        return RelayValue{CompanionDate{value.get<double>()}};
    if (key == "b" && value.is_string())
        if (auto b = json::base64Decode(value.get_ref<const std::string &>()))
            return RelayValue{std::move(*b)};
    return std::nullopt;
}

} // namespace pairwell
