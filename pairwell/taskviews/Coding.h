#pragma once

// Writing helpers shared by the records' encoders: lists, maps and optional
// keys, each element through its own `encode` (found by ADL).

#include "pairwell/json/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pairwell::coding {

template <class T> struct IsVector : std::false_type
{
};
template <class T> struct IsVector<std::vector<T>> : std::true_type
{
};
template <class T> struct IsStringMap : std::false_type
{
};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type
{
};

template <class T> json::Value value(const T &v)
{
    if constexpr (
        std::is_same_v<
            T,
            std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
        return json::Value(v);
    } else if constexpr (IsVector<T>::value) {
        json::Value out = json::Value::array();
        for (const auto &element : v)
            out.push_back(value(element));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        json::Value out = json::Value::object();
        for (const auto &[key, element] : v)
            out[key] = value(element);
        return out;
    } else if constexpr (json::TextEnum<T>) {
        return json::encode(v);
    } else {
        return encode(v);
    }
}

// An absent value leaves its key out; no null is ever written.
template <class T> void putOptional(json::Value &object, const char *key, const std::optional<T> &v)
{
    if (v)
        object[key] = value(*v);
}

} // namespace pairwell::coding
