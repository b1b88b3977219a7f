#pragma once

#include "pairwell/json/Dates.h"
#include "pairwell/json/Json.h"

#include <compare>

namespace pairwell {

// An instant as the companion protocol carries it: seconds since
// 2001-01-01T00:00:00Z in double precision. The double itself is the value,
// not a clock time point, because signatures are checked over bytes rebuilt
// from decoded values: a date must come back from JSON bit for bit, which a
// detour through nanosecond ticks does not guarantee.
struct CompanionDate
{
    double secondsSince2001 = 0;

    static CompanionDate now();
    static CompanionDate fromSystemTime(json::SystemTime t) { return {json::secondsSince2001(t)}; }
    json::SystemTime systemTime() const { return json::fromSecondsSince2001(secondsSince2001); }

    // The command signing form's date: seconds since 1970 times 1,000, in
    // double arithmetic, exactly as both ends compute it.
    double millisecondsSince1970() const { return (secondsSince2001 + json::kSecondsFrom1970To2001) * 1000.0; }

    CompanionDate addingSeconds(double seconds) const { return {secondsSince2001 + seconds}; }
    // this − other, in seconds.
    double secondsSince(CompanionDate other) const { return secondsSince2001 - other.secondsSince2001; }

    friend bool operator==(const CompanionDate &, const CompanionDate &) = default;
    friend auto operator<=>(const CompanionDate &, const CompanionDate &) = default;
};

// A JSON number of seconds since 2001, fraction kept.
CompanionDate decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDate>);
json::Value encode(CompanionDate date);

} // namespace pairwell
