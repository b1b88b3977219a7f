#include "pairwell/taskviews/Timestamp.h"

namespace pairwell {

Timestamp decode(const json::Value &v, const json::Path &p, json::Tag<Timestamp>)
{
    return Timestamp{json::decodeAs<double>(v, p)};
}

json::Value encode(Timestamp timestamp)
{
    return timestamp.secondsSince2001;
}

} // namespace pairwell
