#pragma once

#include "pairwell/json/Json.h"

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

RestoreResponse decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                       pairwell::json::Tag<RestoreResponse>);
pairwell::json::Value encode(const RestoreResponse &response);

} // namespace quillmere
