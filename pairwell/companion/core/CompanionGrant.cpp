#include "pairwell/companion/core/CompanionGrant.h"

#include "pairwell/companion/core/CompanionJson.h"

#include <algorithm>
#include <vector>

namespace pairwell {

CompanionGrant decode(const json::Value &v, const json::Path &p, json::Tag<CompanionGrant>)
{
    const json::Object o(v, p);
    const auto scopes = o.required<std::vector<CompanionCommandScope>>("scopes");
    return CompanionGrant{
        .workspaceID = o.required<Uuid>("workspaceID"),
        .deviceID = o.required<Uuid>("deviceID"),
        .accountID = o.required<std::string>("accountID"),
        .generation = o.required<std::int64_t>("generation"),
        .publicKey = requiredBytes(o, "publicKey"),
        .scopes = std::set<CompanionCommandScope>(scopes.begin(), scopes.end()),
        .revokedAt = o.optional<CompanionDate>("revokedAt"),
    };
}

json::Value encode(const CompanionGrant &grant)
{
    std::vector<std::string_view> scopes;
    for (const auto scope : grant.scopes)
        scopes.push_back(json::textOf(scope));
    std::sort(scopes.begin(), scopes.end());
    json::Value scopeArray = json::Value::array();
    for (const auto s : scopes)
        scopeArray.push_back(std::string(s));

    json::Value out = {
        {"workspaceID", encode(grant.workspaceID)},
        {"deviceID", encode(grant.deviceID)},
        {"accountID", grant.accountID},
        {"generation", grant.generation},
        {"publicKey", encodeBytes(grant.publicKey)},
        {"scopes", std::move(scopeArray)},
    };
    if (grant.revokedAt)
        out["revokedAt"] = encode(*grant.revokedAt);
    return out;
}

} // namespace pairwell
