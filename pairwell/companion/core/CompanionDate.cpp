#include "pairwell/companion/core/CompanionDate.h"

#include <chrono>
#include <cmath>

namespace pairwell {

CompanionDate CompanionDate::now()
{
    return fromSystemTime(std::chrono::system_clock::now());
}

CompanionDate decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDate>)
{
    const double seconds = json::decodeAs<double>(v, p);
    if (!std::isfinite(seconds))
        json::fail(json::DecodeError::Kind::WrongType, p, "not a finite date");
    return {seconds};
}

json::Value encode(CompanionDate date)
{
    // + 0.0 turns −0 into 0: "-0" would read back as the integer 0 and no
    // longer match the bytes a signer wrote.
    return date.secondsSince2001 + 0.0;
}

} // namespace pairwell
