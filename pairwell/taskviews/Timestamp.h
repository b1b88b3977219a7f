#pragma once

#include "pairwell/json/Dates.h"
#include "pairwell/json/Json.h"

#include <compare>

namespace pairwell {

// An instant as the companion documents carry it: seconds since
// 2001-01-01T00:00:00Z, fraction kept. The number read from the wire is kept
// as it is, so a decoded record writes back the very same number; a round trip
// through a clock type would lose its last bits.
struct Timestamp
{
    double secondsSince2001 = 0;

    static Timestamp fromTime(json::SystemTime time) { return {json::secondsSince2001(time)}; }
    json::SystemTime time() const { return json::fromSecondsSince2001(secondsSince2001); }

    friend bool operator==(const Timestamp &, const Timestamp &) = default;
    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

// A JSON number (integer or not); anything else fails.
Timestamp decode(const json::Value &v, const json::Path &p, json::Tag<Timestamp>);
json::Value encode(Timestamp timestamp);

} // namespace pairwell
