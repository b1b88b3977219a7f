#pragma once

// Writing records back as the JSON their decoders read: an absent optional
// leaves its key out (the service never sends null for a value it lacks).

#include "pairwell/json/Json.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::records {

namespace json = pairwell::json;

template <class T> json::Value toJson(const T &value);

template <class T> json::Value toJson(const std::vector<T> &values)
{
    json::Value out = json::Value::array();
    out.get_ref<json::Value::array_t &>().reserve(values.size());
    for (const T &v : values)
        out.push_back(toJson(v));
    return out;
}

template <class T> json::Value toJson(const std::map<std::string, T> &values)
{
    json::Value out = json::Value::object();
    for (const auto &[key, v] : values)
        out.emplace(key, toJson(v));
    return out;
}

template <class T> json::Value toJson(const T &value)
{
    if constexpr (
        std::is_same_v<
            T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
        return json::Value(value);
    else if constexpr (json::TextEnum<T>)
        return json::encode(value);
    else
        return encode(value); // the record's own writer, found by ADL
}

inline void put(json::Value &object, const char *key, json::Value value)
{
    object.emplace(key, std::move(value));
}

template <class T> void put(json::Value &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.emplace(key, toJson(*value));
}

} // namespace quillmere::records
