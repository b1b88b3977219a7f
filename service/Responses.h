#pragma once

#include "pairwell/json/Json.h"

#include <string>

namespace quillmere {

// The reply of operations whose result the caller does not use: any "data"
// at all decodes, null included (its optional form reads null as none).
struct EmptyResponse
{
    friend bool operator==(const EmptyResponse &, const EmptyResponse &) = default;
};

struct ValueResponse
{
    std::string value;
    friend bool operator==(const ValueResponse &, const ValueResponse &) = default;
};

struct PathResponse
{
    std::string path;
    friend bool operator==(const PathResponse &, const PathResponse &) = default;
};

EmptyResponse decode(const pairwell::json::Value &, const pairwell::json::Path &, pairwell::json::Tag<EmptyResponse>);
ValueResponse decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<ValueResponse>);
PathResponse decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<PathResponse>);

} // namespace quillmere
