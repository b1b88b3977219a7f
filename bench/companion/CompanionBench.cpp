// Commands signed and verified, frames sealed and opened, each beside the
// bare OpenSSL primitive on the same input, so the protocol's own cost (JSON,
// labels, header checks) shows as the difference.

#include "pairwell/companion/core/CompanionCommandAuthorization.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <openssl/evp.h>

using namespace pairwell;

namespace {

const Uuid kWorkspace = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const Uuid kDevice = *Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
const std::string kAccount = "_5f1a2b3c4d";

const crypto::Ed25519PrivateKey &deviceKey()
{
    static const crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate();
    return key;
}

CompanionGrant grant()
{
    return {.workspaceID = kWorkspace,
            .deviceID = kDevice,
            .accountID = kAccount,
            .generation = 1,
            .publicKey = json::Bytes(deviceKey().publicKey().begin(), deviceKey().publicKey().end()),
            .scopes = {CompanionCommandScope::message},
            .revokedAt = std::nullopt};
}

CompanionCommand messageCommand()
{
    return {.id = Uuid::generate(),
            .workspaceID = kWorkspace,
            .deviceID = kDevice,
            .generation = 1,
            .taskID = "7d3c2f0e-task",
            .runID = "run-0192",
            .expectedTaskRevision = 12,
            .expiresAt = CompanionDate::now().addingSeconds(300),
            .operation = CompanionCommand::Message{"Please also update the tests for the new parser."}};
}

struct PKeyFree
{
    void operator()(EVP_PKEY *p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *p) const noexcept { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *p) const noexcept { EVP_CIPHER_CTX_free(p); }
};

void BM_Ed25519SignBare(benchmark::State &state)
{
    const auto seed = deviceKey().seed();
    std::unique_ptr<EVP_PKEY, PKeyFree> key{
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.bytes().data(), 32)};
    const json::Bytes message = messageCommand().signedPayload();
    unsigned char signature[64];
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        std::size_t len = sizeof signature;
        EVP_DigestSign(ctx.get(), signature, &len, message.data(), message.size());
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519SignBare);

void BM_CommandSign(benchmark::State &state)
{
    const CompanionCommand command = messageCommand();
    for (auto _ : state)
        benchmark::DoNotOptimize(SignedCompanionCommand::sign(command, deviceKey()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandSign);

void BM_Ed25519VerifyBare(benchmark::State &state)
{
    const json::Bytes message = messageCommand().signedPayload();
    const auto signature = deviceKey().sign(message);
    for (auto _ : state) {
        // As authentication must: the key comes from the grant's raw bytes.
        std::unique_ptr<EVP_PKEY, PKeyFree> key{
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, deviceKey().publicKey().data(), 32)};
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        benchmark::DoNotOptimize(
            EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519VerifyBare);

void BM_CommandAuthenticate(benchmark::State &state)
{
    const auto signedCommand = SignedCompanionCommand::sign(messageCommand(), deviceKey());
    const CompanionGrant g = grant();
    for (auto _ : state)
        benchmark::DoNotOptimize(CompanionCommandAuthorization::authenticate(signedCommand, &g, kWorkspace, kAccount));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandAuthenticate);

const json::Bytes kKey(32, 0x42);
const json::Bytes kNonce(12, 0x24);
const json::Bytes kAad(149, 0x61);

void BM_AesGcmSealBare(benchmark::State &state)
{
    const json::Bytes plaintext(static_cast<std::size_t>(state.range(0)), 'p');
    json::Bytes out(plaintext.size() + 16);
    for (auto _ : state) {
        std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx{EVP_CIPHER_CTX_new()};
        int len = 0;
        EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), kKey.data(), kNonce.data(), nullptr);
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, kAad.data(), static_cast<int>(kAad.size()));
        EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size()));
        EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AesGcmSealBare)->Arg(1024)->Arg(49152)->Arg(65536);

void BM_AesGcmOpenBare(benchmark::State &state)
{
    const json::Bytes plaintext(static_cast<std::size_t>(state.range(0)), 'p');
    const json::Bytes sealed = crypto::aesGcmSeal(kKey, kNonce, plaintext, kAad);
    json::Bytes out(plaintext.size());
    for (auto _ : state) {
        std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx{EVP_CIPHER_CTX_new()};
        int len = 0;
        EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), kKey.data(), kNonce.data(), nullptr);
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, kAad.data(), static_cast<int>(kAad.size()));
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(plaintext.size()));
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<std::uint8_t *>(sealed.data()) + plaintext.size());
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &len));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AesGcmOpenBare)->Arg(1024)->Arg(49152)->Arg(65536);

// A frame holds at most 49,152 bytes of payload JSON, so 64 KiB cannot be a
// frame; 48 KiB is the largest there is.
std::string payloadJson(std::size_t size)
{
    std::string json(size, 'p');
    json.front() = json.back() = '"';
    return json;
}

// The frame's share that bare GCM with a fixed nonce leaves out.
void BM_RandomNonceBare(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::randomBytes(crypto::kGcmNonceSize));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNonceBare);

void BM_FrameSeal(benchmark::State &state)
{
    const std::string payload = payloadJson(static_cast<std::size_t>(state.range(0)));
    const CompanionGrant g = grant();
    const Uuid id = Uuid::generate();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CompanionSecureFrame::sealJson(payload, id, CompanionSecureFrame::Purpose::command, g, kKey));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameSeal)->Arg(1024)->Arg(49152);

void BM_FrameOpen(benchmark::State &state)
{
    const CompanionGrant g = grant();
    const auto frame =
        CompanionSecureFrame::sealJson(payloadJson(static_cast<std::size_t>(state.range(0))), Uuid::generate(),
                                       CompanionSecureFrame::Purpose::command, g, kKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.openJson(CompanionSecureFrame::Purpose::command, g, kKey));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameOpen)->Arg(1024)->Arg(49152);

} // namespace
