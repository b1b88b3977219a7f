#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairedDevice.h"
#include "pairwell/json/Fields.h"

#include <optional>

namespace pairwell {

// What the phone keeps of its pairing in its one keyring item, as JSON with
// the keys "pending", "paired", "declinedAt" and "revokedAt"; an absent field
// is left out, a missing or null key reads as absent and other keys are
// ignored.
struct CompanionDevicePairingSaved
{
    std::optional<CompanionDeviceEnrollment> pending; // the request waiting for the computer's answer
    std::optional<CompanionPairedDevice> paired;
    std::optional<CompanionDate> declinedAt; // when this phone saw the computer's decline
    std::optional<CompanionDate> revokedAt;  // the revocation record's creation time
};

constexpr auto fieldsOf(json::Tag<CompanionDevicePairingSaved>)
{
    using json::field;
    using T = CompanionDevicePairingSaved;
    return std::tuple{field("pending", &T::pending), field("paired", &T::paired), field("declinedAt", &T::declinedAt),
                      field("revokedAt", &T::revokedAt)};
}
json::Value encode(const CompanionDevicePairingSaved &saved);

} // namespace pairwell
