#include "pairwell/companion/pairing/CompanionDevicePairingSaved.h"

namespace pairwell {

CompanionDevicePairingSaved decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDevicePairingSaved>)
{
    const json::Object o(v, p);
    return {.pending = o.optional<CompanionDeviceEnrollment>("pending"),
            .paired = o.optional<CompanionPairedDevice>("paired"),
            .declinedAt = o.optional<CompanionDate>("declinedAt"),
            .revokedAt = o.optional<CompanionDate>("revokedAt")};
}

json::Value encode(const CompanionDevicePairingSaved &saved)
{
    json::Value v = json::Value::object();
    if (saved.pending)
        v["pending"] = encode(*saved.pending);
    if (saved.paired)
        v["paired"] = encode(*saved.paired);
    if (saved.declinedAt)
        v["declinedAt"] = encode(*saved.declinedAt);
    if (saved.revokedAt)
        v["revokedAt"] = encode(*saved.revokedAt);
    return v;
}

} // namespace pairwell
