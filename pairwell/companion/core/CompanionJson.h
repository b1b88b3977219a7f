#pragma once

// Small readers and writers shared by the companion records.

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"

#include <optional>
#include <string_view>

namespace pairwell {

// Bytes as standard Base64 with padding. (A plain `required<json::Bytes>`
// would read a JSON array of numbers, which no companion record holds.)
json::Bytes decodeBase64(const json::Value &v, const json::Path &p);
json::Bytes requiredBytes(const json::Object &o, std::string_view key);
inline json::Value encodeBytes(const json::Bytes &bytes)
{
    return json::base64Encode(bytes);
}

} // namespace pairwell
