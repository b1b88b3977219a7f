#include "pairwell/companion/core/CompanionGrant.h"

#include <algorithm>
#include <vector>

namespace pairwell {

std::set<CompanionCommandScope> decode(const json::Value &v, const json::Path &p,
                                       json::Tag<std::set<CompanionCommandScope>>)
{
    const auto scopes = json::decodeAs<std::vector<CompanionCommandScope>>(v, p);
    return {scopes.begin(), scopes.end()};
}

json::Value encode(const std::set<CompanionCommandScope> &scopes)
{
    std::vector<std::string_view> texts;
    for (const auto scope : scopes)
        texts.push_back(json::textOf(scope));
    std::sort(texts.begin(), texts.end());
    json::Value out = json::Value::array();
    for (const auto text : texts)
        out.push_back(std::string(text));
    return out;
}

json::Value encode(const CompanionGrant &grant)
{
    return json::encodeFields(grant);
}

} // namespace pairwell
