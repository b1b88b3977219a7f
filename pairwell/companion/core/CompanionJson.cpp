#include "pairwell/companion/core/CompanionJson.h"

#include "pairwell/json/Fields.h"

namespace pairwell {

json::Bytes decodeBase64(const json::Value &v, const json::Path &p)
{
    return json::form::Base64::read<json::Bytes>(v, p);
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
