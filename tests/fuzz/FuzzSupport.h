#pragma once

// What the fuzz targets share: how they read their bytes, what counts as a
// fault besides a sanitizer report, and the round trip a decoded record must
// survive.
//
// Expected failures of bad input are exceptions derived from pairwell::Error;
// any other exception escaping a target is a fault (libFuzzer reports it as a
// crash), since callers catch the one base and nothing else.

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::fuzz {

namespace json = pairwell::json;

inline std::string_view text(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// Ends the run with a report that libFuzzer keeps as a crash input.
[[noreturn]] void fault(std::string_view target, std::string_view what);

// Parsed JSON, or none where the text is not JSON.
std::optional<json::Value> parsed(std::string_view text);

// Records that make a local identity of their own on every decoding (never
// written) compare by their encoding instead of by value.
template <class T> inline constexpr bool kComparedByEncoding = false;

// Decodes `value` as T. A record that decodes must come back equal from its
// own encoding, since the app and the phone write back what they read
// (stored copies, signed forms rebuilt from decoded values).
template <class T> std::optional<T> decodeChecked(const json::Value &value, std::string_view name)
{
    std::optional<T> record;
    try {
        record.emplace(json::decodeAs<T>(value));
    } catch (const pairwell::Error &) {
        return std::nullopt;
    }
    if constexpr (requires(const T &t) { encode(t); }) {
        const std::string written = json::write(encode(*record));
        std::optional<T> back;
        try {
            back.emplace(json::decodeAs<T>(json::parse(written)));
        } catch (const json::DecodeError &e) {
            fault(name, "its own encoding does not decode: " + e.path() + ": " + e.detail());
        }
        if constexpr (kComparedByEncoding<T>) {
            if (json::write(encode(*back)) != written)
                fault(name, "changed through its encoding: " + written);
        } else if constexpr (std::equality_comparable<T>) {
            if (!(*back == *record))
                fault(name, "changed through its encoding: " + written);
        }
    }
    return record;
}

} // namespace quillmere::fuzz
