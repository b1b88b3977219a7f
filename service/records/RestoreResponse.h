#pragma once

#include "pairwell/json/Fields.h"

#include <optional>
#include <string>

namespace quillmere {

// Reply of "confirm_destructive_action".
struct RestoreResponse
{
    // Present when a safety backup was saved first; only its presence counts.
    std::optional<std::string> safetyBackup;

    friend bool operator==(const RestoreResponse &, const RestoreResponse &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<RestoreResponse>)
{
    using pairwell::json::field;
    using T = RestoreResponse;
    return std::tuple{field("safetyBackup", &T::safetyBackup)};
}
pairwell::json::Value encode(const RestoreResponse &response);

} // namespace quillmere
