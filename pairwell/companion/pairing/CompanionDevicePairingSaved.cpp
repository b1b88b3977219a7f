#include "pairwell/companion/pairing/CompanionDevicePairingSaved.h"

namespace pairwell {

json::Value encode(const CompanionDevicePairingSaved &saved)
{
    return json::encodeFields(saved);
}

} // namespace pairwell
