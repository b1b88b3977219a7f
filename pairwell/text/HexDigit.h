#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The bytes that pairs of hexadecimal digits spell; none for an odd length or
// anything but a digit. `lowerOnly` refuses upper-case digits, for a stored
// value that has one text.
inline std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text, bool lowerOnly = false)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]), low = hexDigitValue(text[i + 1]);
        const auto upper = [](char c) { return c >= 'A' && c <= 'F'; };
        if (high < 0 || low < 0 || (lowerOnly && (upper(text[i]) || upper(text[i + 1]))))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace pairwell
