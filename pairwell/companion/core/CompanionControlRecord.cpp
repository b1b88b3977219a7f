#include "pairwell/companion/core/CompanionControlRecord.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionJson.h"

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

CompanionControlRecord decode(const json::Value &v, const json::Path &p, json::Tag<CompanionControlRecord>)
{
    const json::Object o(v, p);
    return {
        .id = o.required<Uuid>("id"),
        .workspaceID = o.required<Uuid>("workspaceID"),
        .deviceID = o.required<Uuid>("deviceID"),
        .kind = o.required<CompanionControlKind>("kind"),
        .createdAt = o.required<CompanionDate>("createdAt"),
        .expiresAt = o.required<CompanionDate>("expiresAt"),
        .body = requiredBytes(o, "body"),
    };
}

json::Value encode(const CompanionControlRecord &record)
{
    return {
        {"id", encode(record.id)},
        {"workspaceID", encode(record.workspaceID)},
        {"deviceID", encode(record.deviceID)},
        {"kind", json::encode(record.kind)},
        {"createdAt", encode(record.createdAt)},
        {"expiresAt", encode(record.expiresAt)},
        {"body", encodeBytes(record.body)},
    };
}

} // namespace pairwell
