#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pairwell {

// The value of one hexadecimal digit, either case; -1 for anything else.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace hex_detail {

inline std::string encode(std::span<const std::uint8_t> bytes, const char (&digits)[17], std::string_view separator)
{
    std::string out;
    out.reserve(bytes.size() * (2 + separator.size()));
    for (const std::uint8_t b : bytes) {
        if (!out.empty())
            out += separator;
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

} // namespace hex_detail

// Two lower-case hexadecimal digits per byte, in order.
inline std::string lowerHex(std::span<const std::uint8_t> bytes)
{
    return hex_detail::encode(bytes, "0123456789abcdef", {});
}

// Two upper-case hexadecimal digits per byte, in order, with `separator`
// between bytes.
inline std::string upperHex(std::span<const std::uint8_t> bytes, std::string_view separator = {})
{
    return hex_detail::encode(bytes, "0123456789ABCDEF", separator);
}

} // namespace pairwell
