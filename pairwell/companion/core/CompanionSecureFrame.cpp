#include "pairwell/companion/core/CompanionSecureFrame.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionSigning.h"

#include <charconv>

namespace pairwell {

namespace {

using Code = CompanionAuthorizationError::Code;
using Purpose = CompanionSecureFrame::Purpose;

void require(bool ok, Code code)
{
    if (!ok)
        throw CompanionAuthorizationError(code);
}

void append(json::Bytes &out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void appendUuid(json::Bytes &out, const Uuid &uuid)
{
    append(out, uuid.text());
    out.push_back(0);
}

void appendInteger(json::Bytes &out, std::int64_t n)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    append(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

json::Bytes headerData(const Uuid &id, const Uuid &workspaceID, const Uuid &deviceID, std::int64_t generation,
                       Purpose purpose)
{
    json::Bytes out;
    out.reserve(kCompanionFrameLabel.size() + 3 * 37 + 21 + 12);
    append(out, kCompanionFrameLabel);
    appendUuid(out, id);
    appendUuid(out, workspaceID);
    appendUuid(out, deviceID);
    appendInteger(out, generation);
    out.push_back(0);
    append(out, json::textOf(purpose));
    return out;
}

} // namespace

CompanionSecureFrame CompanionSecureFrame::sealJson(std::string_view payloadJson, const Uuid &id, Purpose purpose,
                                                    const CompanionGrant &grant, crypto::ByteView key)
{
    require(grant.generation >= 1, Code::revokedDevice);
    require(!grant.revokedAt, Code::revokedDevice);
    CompanionSecureFrame frame{.version = kVersion,
                               .id = id,
                               .workspaceID = grant.workspaceID,
                               .deviceID = grant.deviceID,
                               .generation = grant.generation,
                               .purpose = purpose,
                               .sealed = {}};
    // Refused before any encryption.
    require(payloadJson.size() <= maximumPayloadSize, Code::invalidPayload);

    const json::Bytes aad = frame.authenticatedData(purpose);
    frame.sealed = crypto::randomBytes(crypto::kGcmNonceSize); // fresh for every frame
    frame.sealed.reserve(crypto::kGcmNonceSize + payloadJson.size() + crypto::kGcmTagSize);
    const json::Bytes nonce = frame.sealed;
    crypto::aesGcmSealAppend(key, nonce, crypto::view(payloadJson), aad, frame.sealed);
    return frame;
}

crypto::SecretBytes CompanionSecureFrame::openJson(Purpose expected, const CompanionGrant &grant,
                                                   crypto::ByteView key) const
{
    require(version == kVersion, Code::unsupportedProtocol);
    require(workspaceID == grant.workspaceID, Code::wrongWorkspace);
    require(deviceID == grant.deviceID, Code::wrongWorkspace);
    require(generation == grant.generation, Code::revokedDevice); // a frame of an earlier or later pairing
    require(!grant.revokedAt, Code::revokedDevice);
    require(purpose == expected, Code::invalidPayload);
    require(sealed.size() <= maximumSealedSize, Code::invalidPayload);
    if (sealed.size() < crypto::kGcmNonceSize + crypto::kGcmTagSize)
        throw crypto::CryptoError(crypto::CryptoError::Code::IncorrectParameterSize, "sealed frame under 28 bytes");

    const crypto::ByteView all(sealed);
    return crypto::aesGcmOpen(key, all.first(crypto::kGcmNonceSize), all.subspan(crypto::kGcmNonceSize),
                              authenticatedData(expected));
}

json::Bytes CompanionSecureFrame::authenticatedData(Purpose p) const
{
    return headerData(id, workspaceID, deviceID, generation, p);
}

json::Value encode(const CompanionSecureFrame &frame)
{
    return json::encodeFields(frame);
}

std::optional<crypto::SecretBytes> companionTrafficKey(const Uuid &invitationWorkspaceID,
                                                       std::string_view invitationAccountID,
                                                       crypto::ByteView hostPublicKey, crypto::ByteView secret,
                                                       const CompanionGrant &grant)
{
    if (grant.workspaceID != invitationWorkspaceID || grant.accountID != invitationAccountID || grant.generation < 1
        || grant.revokedAt || grant.publicKey.size() != crypto::kEd25519PublicKeySize
        || secret.size() != kCompanionPairingSecretSize)
        return std::nullopt;

    json::Bytes salt(hostPublicKey.begin(), hostPublicKey.end());
    salt.insert(salt.end(), grant.publicKey.begin(), grant.publicKey.end());

    json::Bytes info;
    append(info, kCompanionTrafficLabel);
    appendUuid(info, invitationWorkspaceID);
    appendUuid(info, grant.deviceID);
    appendInteger(info, grant.generation);
    info.push_back(0);
    append(info, invitationAccountID);
    return crypto::hkdfSha256(secret, salt, info, kCompanionTrafficKeySize);
}

} // namespace pairwell
