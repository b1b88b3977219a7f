#include "pairwell/companion/core/CompanionJson.h"

namespace pairwell {

json::Bytes decodeBase64(const json::Value &v, const json::Path &p)
{
    if (!v.is_string())
        json::failType(p, "a Base64 string", v);
    auto bytes = json::base64Decode(v.get_ref<const std::string &>());
    if (!bytes)
        json::fail(json::DecodeError::Kind::Corrupt, p, "not valid Base64");
    return std::move(*bytes);
}

json::Bytes requiredBytes(const json::Object &o, std::string_view key)
{
    const json::Path path(o.path(), key);
    const json::Value *v = o.find(key);
    if (!v)
        json::fail(json::DecodeError::Kind::Missing, path, "required key is missing");
    if (v->is_null())
        json::fail(json::DecodeError::Kind::Missing, path, "required key is null");
    return decodeBase64(*v, path);
}

} // namespace pairwell
