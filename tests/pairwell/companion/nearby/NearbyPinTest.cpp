#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionJson.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/json/Write.h"
#include "tests/pairwell/companion/enrollment/EnrollmentFixtures.h"
#include "tests/support/PinnedText.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace pairwell::test {
using AuthCode = CompanionAuthorizationError::Code;
using NearbyCode = CompanionNearbyError::Code;

namespace {

const json::Bytes kHostPin(32, 0xA1);
const json::Bytes kPhonePin(32, 0xB2);
constexpr std::size_t kNoFlip = SIZE_MAX;

// A pin record made by hand, so its signed contents can differ from its envelope.
CompanionControlRecord craftedPin(const CompanionNearbyPin &pin, const CompanionGrant &grant,
                                  const crypto::SecretBytes &trafficKey, const crypto::Ed25519PrivateKey &signer,
                                  CompanionDate createdAt, CompanionDate expiresAt, std::size_t flippedByte = kNoFlip,
                                  std::string_view label = nearby::kPinLabel)
{
    std::string bytes = json::write(encode(pin));
    std::string input(label);
    input += bytes;
    const auto signature = signer.sign(crypto::view(input));
    if (flippedByte != kNoFlip)
        bytes[flippedByte] ^= 0x01;
    const json::Value signedPin = {{"bytes", json::base64Encode(bytes)},
                                   {"signature", json::base64Encode(signature.data(), signature.size())}};
    const auto frame = CompanionSecureFrame::sealJson(
        json::write(signedPin), pin.id, CompanionSecureFrame::Purpose::nearbyPin, grant, trafficKey.view());
    const std::string body = json::write(encode(frame));
    return CompanionControlRecord{.id = pin.id,
                                  .workspaceID = grant.workspaceID,
                                  .deviceID = grant.deviceID,
                                  .kind = CompanionControlKind::nearbyPin,
                                  .createdAt = createdAt,
                                  .expiresAt = expiresAt,
                                  .body = {body.begin(), body.end()}};
}

} // namespace

TEST(NearbyPins, EachEndReadsTheOthersPin)
{
    const Paired pair;
    const auto hostRecord = pair.host.advertiseNearbyPin(kHostPin, kDevice);
    const auto hostPin = pair.device->readNearbyPin(hostRecord);
    EXPECT_EQ(hostPin.pin, kHostPin);
    EXPECT_EQ(hostPin.role, CompanionNearbyRole::host);
    EXPECT_EQ(hostPin.id, hostRecord.id);
    EXPECT_EQ(hostRecord.expiresAt.secondsSince(hostRecord.createdAt), 1800);

    const auto phoneRecord = pair.device->advertiseNearbyPin(kPhonePin);
    const auto frame = json::decodeAs<CompanionSecureFrame>(json::parse(text(phoneRecord.body)));
    EXPECT_EQ(frame.id, phoneRecord.id);
    EXPECT_EQ(phoneRecord.kind, CompanionControlKind::nearbyPin);
    EXPECT_EQ(phoneRecord.expiresAt.secondsSince(phoneRecord.createdAt), 1800);
    const auto phonePin = pair.host.readNearbyPin(phoneRecord);
    EXPECT_EQ(phonePin.pin, kPhonePin);
    EXPECT_EQ(phonePin.role, CompanionNearbyRole::companion);
    EXPECT_EQ(phonePin.generation, 1);

    // Both ends share the traffic key, so the phone opens its own record, but
    // the computer's key did not sign it.
    EXPECT_EQ(errorCode<CompanionNearbyError>([&] { pair.device->readNearbyPin(phoneRecord); }),
              NearbyCode::invalidPin);
    EXPECT_EQ(errorCode<CompanionNearbyError>([&] { pair.host.readNearbyPin(hostRecord); }), NearbyCode::invalidPin);

    for (const std::size_t size : {31u, 33u}) {
        EXPECT_EQ(errorCode<CompanionNearbyError>([&] { pair.device->advertiseNearbyPin(json::Bytes(size, 1)); }),
                  NearbyCode::invalidPin);
        EXPECT_EQ(errorCode<CompanionNearbyError>([&] { pair.host.advertiseNearbyPin(json::Bytes(size, 1), kDevice); }),
                  NearbyCode::invalidPin);
    }
}

TEST(NearbyPins, ReaderBindsThePinToItsEnvelope)
{
    const Paired pair;
    const auto grant = pair.device->grant();
    const auto key = pair.device->key();
    const auto seed = *json::base64Decode(encode(*pair.device)["signingKey"].get<std::string>());
    const crypto::Ed25519PrivateKey phoneKey(seed);
    const CompanionDate created = CompanionDate::now();
    const auto pinAt = [&](CompanionDate expiresAt) {
        return CompanionNearbyPin{.id = Uuid::generate(),
                                  .workspaceID = kWorkspace,
                                  .deviceID = kDevice,
                                  .generation = grant.generation,
                                  .role = CompanionNearbyRole::companion,
                                  .pin = kPhonePin,
                                  .expiresAt = expiresAt};
    };
    const auto hostReads = [&](const CompanionControlRecord &record) {
        return errorCode<CompanionNearbyError>([&] { pair.host.readNearbyPin(record); });
    };

    // Lifetime of the envelope: 1,801 s at most.
    const std::pair<double, bool> lifetimes[] = {{1800, true}, {1801, true}, {1801.5, false}, {1802, false}};
    for (const auto &[lifetime, accepted] : lifetimes) {
        SCOPED_TRACE(lifetime);
        const auto pin = pinAt(created.addingSeconds(lifetime));
        const auto record = craftedPin(pin, grant, key, phoneKey, created, pin.expiresAt);
        EXPECT_EQ(hostReads(record), accepted ? std::nullopt : std::optional(NearbyCode::invalidPin));
    }

    // Body size: 2,000 bytes at most (trailing blanks keep the JSON valid).
    const auto pin = pinAt(created.addingSeconds(1800));
    const auto record = craftedPin(pin, grant, key, phoneKey, created, pin.expiresAt);
    ASSERT_LT(record.body.size(), 2000u);
    const std::pair<std::size_t, bool> sizes[] = {{2000, true}, {2001, false}};
    for (const auto &[size, accepted] : sizes) {
        auto padded = record;
        padded.body.resize(size, ' ');
        EXPECT_EQ(hostReads(padded), accepted ? std::nullopt : std::optional(NearbyCode::invalidPin)) << size;
    }

    const struct
    {
        void (*change)(CompanionNearbyPin &);
        const char *why;
    } mismatched[] = {
        {[](CompanionNearbyPin &p) { p.role = CompanionNearbyRole::host; }, "role host"},
        {[](CompanionNearbyPin &p) { p.generation += 1; }, "another generation"},
        {[](CompanionNearbyPin &p) { p.expiresAt = p.expiresAt.addingSeconds(-0.5); }, "expiry differs"},
        {[](CompanionNearbyPin &p) { p.id = kInvitationID; }, "pin id differs"},
        {[](CompanionNearbyPin &p) { p.pin.pop_back(); }, "31-byte pin"},
    };
    for (const auto &c : mismatched) {
        SCOPED_TRACE(c.why);
        auto changed = pin;
        c.change(changed);
        auto crafted = craftedPin(changed, grant, key, phoneKey, created, pin.expiresAt);
        crafted.id = pin.id;
        EXPECT_EQ(hostReads(crafted), NearbyCode::invalidPin);
    }

    // Any byte of the signed JSON: its first, one inside the pin, its last.
    const std::string signedJson = json::write(encode(pin));
    for (const std::size_t at : {std::size_t{0}, signedJson.find("pin"), signedJson.size() - 1}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(hostReads(craftedPin(pin, grant, key, phoneKey, created, pin.expiresAt, at)), NearbyCode::invalidPin);
    }

    // The label is never sent, but a sender with another one signs other bytes.
    const std::string_view otherLabel{"Quillmere nearby pin v3\0", 24};
    EXPECT_EQ(hostReads(craftedPin(pin, grant, key, phoneKey, created, pin.expiresAt, kNoFlip, otherLabel)),
              NearbyCode::invalidPin);

    const auto stale = craftedPin(pin, grant, key, phoneKey, created, created.addingSeconds(-1));
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { pair.host.readNearbyPin(stale); }), AuthCode::expired);
}

TEST(NearbyPins, RevokedDeviceHasNoPins)
{
    Paired pair;
    const auto phoneRecord = pair.device->advertiseNearbyPin(kPhonePin);
    pair.host.revoke(kDevice, pair.now);
    EXPECT_EQ(
        errorCode<CompanionAuthorizationError>([&] { pair.host.advertiseNearbyPin(json::Bytes(31, 0), kDevice); }),
        AuthCode::revokedDevice)
        << "credentials come before the pin check";
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { pair.host.readNearbyPin(phoneRecord); }),
              AuthCode::revokedDevice);
}

TEST(NearbyPins, PairingAgainRetiresEarlierPins)
{
    Paired pair;
    const auto phoneRecord = pair.device->advertiseNearbyPin(kPhonePin);
    const auto hostRecord = pair.host.advertiseNearbyPin(kHostPin, kDevice);
    pair.pairAgain();
    ASSERT_EQ(pair.device->grant().generation, 2);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { pair.host.readNearbyPin(phoneRecord); }),
              AuthCode::revokedDevice);
    EXPECT_EQ(errorCode<CompanionAuthorizationError>([&] { pair.device->readNearbyPin(hostRecord); }),
              AuthCode::revokedDevice);
    EXPECT_EQ(pair.host.readNearbyPin(pair.device->advertiseNearbyPin(kPhonePin)).generation, 2);
}

// The pin record as both ends sign it.
TEST(NearbyPinRecords, TextIsPinned)
{
    using quillmere::test::pinned;
    const quillmere::test::PinnedText cases[] = {
        pinned<CompanionNearbyPin>("a pin",
                                   R"({"deviceID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                                   R"("expiresAt":800000600.5,"generation":2,)"
                                   R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","pin":"\/\/8=",)"
                                   R"("role":"companion","workspaceID":"E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21"})"),
    };
    quillmere::test::expectPinned(cases);
}

} // namespace pairwell::test
