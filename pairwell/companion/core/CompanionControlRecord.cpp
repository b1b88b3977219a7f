#include "pairwell/companion/core/CompanionControlRecord.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"

namespace pairwell {

namespace {
constexpr double kAllowedClockSkew = 60;
constexpr double kLongestLifetime = 86400;
} // namespace

std::string CompanionControlTransportError::description() const
{
    return m_code == Code::invalidRecord
               ? "The operation couldn’t be completed. (CompanionControlTransportError.invalidRecord)"
               : "The operation couldn’t be completed. (CompanionControlTransportError.payloadMismatch)";
}

void CompanionControlRecord::validate(CompanionDate now) const
{
    if (body.empty() || body.size() > maximumBodySize)
        throw CompanionControlTransportError(CompanionControlTransportError::Code::invalidRecord);
    const auto expired = [] { throw CompanionAuthorizationError(CompanionAuthorizationError::Code::expired); };
    if (createdAt.secondsSince(now) > kAllowedClockSkew)
        expired();
    if (!(expiresAt > now) || !(expiresAt > createdAt))
        expired();
    if (expiresAt.secondsSince(createdAt) > kLongestLifetime)
        expired();
}

json::Value encode(const CompanionControlRecord &record)
{
    return json::encodeFields(record);
}

} // namespace pairwell
