#pragma once

#include "pairwell/json/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// A UUID, written in canonical upper-case text; read in either case.
struct Uuid
{
    std::array<std::uint8_t, 16> bytes{};

    static std::optional<Uuid> parse(std::string_view text);
    // Version 4, from the system's random source.
    static Uuid generate();

    std::string text() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    friend auto operator<=>(const Uuid &, const Uuid &) = default;
};

// A new random UUID as upper-case text: the form every request id and
// idempotency key takes.
std::string newUuidText();

Uuid decode(const json::Value &v, const json::Path &p, json::Tag<Uuid>);
json::Value encode(const Uuid &uuid);

} // namespace pairwell
