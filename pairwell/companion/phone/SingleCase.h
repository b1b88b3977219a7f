#pragma once

// The wire form of an enumeration with values: an object with exactly one key
// that names a case. Keys that name no case are ignored.

#include "pairwell/json/Json.h"

#include <array>
#include <string_view>
#include <utility>

namespace pairwell::detail {

inline constexpr const char *kInvalidCaseCount = "Invalid number of keys found, expected one.";

// The case's index and its value; fails unless exactly one key names a case.
template <std::size_t N>
std::pair<std::size_t, const json::Value *> singleCase(const json::Value &v, const json::Path &p,
                                                       const std::array<std::string_view, N> &names)
{
    const json::Object o(v, p);
    std::size_t found = N;
    const json::Value *value = nullptr;
    for (std::size_t i = 0; i < N; ++i) {
        if (const json::Value *candidate = o.find(names[i])) {
            if (value)
                json::fail(json::DecodeError::Kind::WrongType, p, kInvalidCaseCount);
            found = i;
            value = candidate;
        }
    }
    if (!value)
        json::fail(json::DecodeError::Kind::WrongType, p, kInvalidCaseCount);
    return {found, value};
}

} // namespace pairwell::detail
