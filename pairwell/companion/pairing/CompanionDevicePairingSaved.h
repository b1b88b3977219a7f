#pragma once

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairedDevice.h"
#include "pairwell/json/Json.h"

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

CompanionDevicePairingSaved decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDevicePairingSaved>);
json::Value encode(const CompanionDevicePairingSaved &saved);

} // namespace pairwell
