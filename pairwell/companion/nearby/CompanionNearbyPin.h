#pragma once

// The nearby channel's certificate pins as the two ends of a pairing exchange
// them: a signed, expiring pin sealed in a control record. The enrollment ends
// make and read them (advertiseNearbyPin, readNearbyPin) with their own keys.

#include "pairwell/Error.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace pairwell {

enum class CompanionNearbyRole { host, companion };

constexpr json::EnumTable<CompanionNearbyRole, 2> enumTexts(json::Tag<CompanionNearbyRole>)
{
    return {{
        {CompanionNearbyRole::host, "host"},
        {CompanionNearbyRole::companion, "companion"},
    }};
}

// Failures of the nearby channel. Callers compare codes.
class CompanionNearbyError : public Error
{
public:
    enum class Code { invalidIdentity, invalidPin, invalidPacket, unavailable };

    explicit CompanionNearbyError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    std::string description() const override;

private:
    Code m_code;
};

struct CompanionNearbyPin
{
    static constexpr double kLifetimeSeconds = 1800;

    Uuid id;
    Uuid workspaceID;
    Uuid deviceID; // the grant's device, whichever end sent the pin
    std::int64_t generation = 0;
    CompanionNearbyRole role = CompanionNearbyRole::host;
    json::Bytes pin; // SHA-256 of the sender's certificate key, nearby::kPinSize bytes
    CompanionDate expiresAt;

    friend bool operator==(const CompanionNearbyPin &, const CompanionNearbyPin &) = default;
};

constexpr auto fieldsOf(json::Tag<CompanionNearbyPin>)
{
    using json::field;
    using T = CompanionNearbyPin;
    return std::tuple{field("id", &T::id),
                      field("workspaceID", &T::workspaceID),
                      field("deviceID", &T::deviceID),
                      field("generation", &T::generation),
                      field("role", &T::role),
                      field("pin", &T::pin, json::base64),
                      field("expiresAt", &T::expiresAt)};
}
json::Value encode(const CompanionNearbyPin &pin);

namespace nearby {

inline constexpr std::size_t kPinSize = crypto::kSha256Size;
// Prepended to a pin's JSON bytes when they are signed; never sent.
inline constexpr std::string_view kPinLabel{"Quillmere nearby pin v2\0", 24};
inline constexpr double kMaximumRecordLifetimeSeconds = 1801;
inline constexpr std::size_t kMaximumRecordBodySize = 2000;

// Signs `pin` (kPinSize bytes, else invalidPin) for the grant's device with the sender's
// key and seals it under the traffic key; the record lives 1,800 s
// from `now`.
CompanionControlRecord makePinRecord(crypto::ByteView pin, CompanionNearbyRole role, const CompanionGrant &grant,
                                     crypto::ByteView trafficKey, const crypto::Ed25519PrivateKey &signer,
                                     CompanionDate now);

// Opens a pin record of the other end and checks its envelope, signature and
// contents against the grant; any mismatch is invalidPin.
CompanionNearbyPin readPinRecord(const CompanionControlRecord &record, CompanionNearbyRole expectedRole,
                                 const CompanionGrant &grant, crypto::ByteView trafficKey,
                                 crypto::ByteView senderPublicKey, CompanionDate now);

} // namespace nearby

} // namespace pairwell
