#include "pairwell/companion/nearby/CompanionNearbyPin.h"

#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/json/Write.h"

#include <algorithm>

namespace pairwell {

namespace {

[[noreturn]] void invalidPin()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::invalidPin);
}

// The sealed payload: the pin's JSON exactly as signed, and the signature.
struct SignedPin
{
    json::Bytes bytes;
    json::Bytes signature;
};

constexpr auto fieldsOf(json::Tag<SignedPin>)
{
    return std::tuple{json::field("bytes", &SignedPin::bytes, json::base64),
                      json::field("signature", &SignedPin::signature, json::base64)};
}

json::Value encode(const SignedPin &signedPin)
{
    return json::encodeFields(signedPin);
}

json::Bytes signingInput(const json::Bytes &pinBytes)
{
    // Sized once and copied into: appending with insert() draws a false
    // -Warray-bounds from GCC 12 at -O2.
    json::Bytes input(nearby::kPinLabel.size() + pinBytes.size());
    const auto rest = std::copy(nearby::kPinLabel.begin(), nearby::kPinLabel.end(), input.begin());
    std::copy(pinBytes.begin(), pinBytes.end(), rest);
    return input;
}

} // namespace

std::string CompanionNearbyError::description() const
{
    static constexpr const char *kNames[] = {"invalidIdentity", "invalidPin", "invalidPacket", "unavailable"};
    // No sentence of its own: the nearby channel falls back to the relay.
    return std::string("The operation couldn’t be completed. (CompanionNearbyError.") + kNames[static_cast<int>(m_code)]
           + ")";
}

json::Value encode(const CompanionNearbyPin &pin)
{
    return json::encodeFields(pin);
}

namespace nearby {

CompanionControlRecord makePinRecord(crypto::ByteView pin, CompanionNearbyRole role, const CompanionGrant &grant,
                                     crypto::ByteView trafficKey, const crypto::Ed25519PrivateKey &signer,
                                     CompanionDate now)
{
    if (pin.size() != kPinSize)
        invalidPin();
    const CompanionNearbyPin record{.id = Uuid::generate(),
                                    .workspaceID = grant.workspaceID,
                                    .deviceID = grant.deviceID,
                                    .generation = grant.generation,
                                    .role = role,
                                    .pin = {pin.begin(), pin.end()},
                                    .expiresAt = now.addingSeconds(CompanionNearbyPin::kLifetimeSeconds)};
    const std::string pinJson = json::write(encode(record));
    SignedPin signedPin{.bytes = {pinJson.begin(), pinJson.end()}, .signature = {}};
    const auto signature = signer.sign(signingInput(signedPin.bytes));
    signedPin.signature.assign(signature.begin(), signature.end());
    const auto frame =
        CompanionSecureFrame::seal(signedPin, record.id, CompanionSecureFrame::Purpose::nearbyPin, grant, trafficKey);
    const std::string body = json::write(encode(frame));
    return CompanionControlRecord{.id = record.id,
                                  .workspaceID = grant.workspaceID,
                                  .deviceID = grant.deviceID,
                                  .kind = CompanionControlKind::nearbyPin,
                                  .createdAt = now,
                                  .expiresAt = record.expiresAt,
                                  .body = {body.begin(), body.end()}};
}

CompanionNearbyPin readPinRecord(const CompanionControlRecord &record, CompanionNearbyRole expectedRole,
                                 const CompanionGrant &grant, crypto::ByteView trafficKey,
                                 crypto::ByteView senderPublicKey, CompanionDate now)
{
    record.validate(now);
    if (record.kind != CompanionControlKind::nearbyPin || record.workspaceID != grant.workspaceID
        || record.deviceID != grant.deviceID
        || record.expiresAt.secondsSince(record.createdAt) > kMaximumRecordLifetimeSeconds
        || record.body.size() > kMaximumRecordBodySize)
        invalidPin();
    const std::string_view body(reinterpret_cast<const char *>(record.body.data()), record.body.size());
    const auto frame = json::decodeAs<CompanionSecureFrame>(json::parse(body));
    const auto signedPin = frame.open<SignedPin>(CompanionSecureFrame::Purpose::nearbyPin, grant, trafficKey);
    if (senderPublicKey.size() != crypto::kEd25519PublicKeySize)
        throw crypto::CryptoError(crypto::CryptoError::Code::InvalidKey,
                                  "An Ed25519 public key must be " + std::to_string(crypto::kEd25519PublicKeySize)
                                      + " bytes");
    if (!crypto::ed25519Verify(senderPublicKey, signingInput(signedPin.bytes), signedPin.signature))
        invalidPin();
    const std::string_view pinJson(reinterpret_cast<const char *>(signedPin.bytes.data()), signedPin.bytes.size());
    const auto pin = json::decodeAs<CompanionNearbyPin>(json::parse(pinJson));
    if (frame.id != record.id || pin.id != record.id || pin.workspaceID != grant.workspaceID
        || pin.deviceID != grant.deviceID || pin.role != expectedRole || pin.generation != grant.generation
        || pin.expiresAt != record.expiresAt || pin.pin.size() != kPinSize)
        invalidPin();
    return pin;
}

} // namespace nearby

} // namespace pairwell
