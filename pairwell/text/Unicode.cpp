#include "pairwell/text/Unicode.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pairwell::unicode {

namespace {

template <class Keep> std::string_view trim(std::string_view text, Keep isTrimmed)
{
    while (!text.empty()) {
        const CodePoint c = codePointAt(text, 0);
        if (!isTrimmed(c.value))
            break;
        text.remove_prefix(c.size);
    }
    while (!text.empty()) {
        const CodePoint c = codePointBefore(text, text.size());
        if (!isTrimmed(c.value))
            break;
        text.remove_suffix(c.size);
    }
    return text;
}

} // namespace

CodePoint codePointAt(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t length = b0 < 0x80           ? 1
                               : (b0 & 0xE0) == 0xC0 ? 2
                               : (b0 & 0xF0) == 0xE0 ? 3
                               : (b0 & 0xF8) == 0xF0 ? 4
                                                     : 0;
    if (length == 0 || i + length > s.size())
        return {0xFFFD, 1};
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {0xFFFD, 1};
    return {c, length};
}

CodePoint codePointBefore(std::string_view s, std::size_t end)
{
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    const CodePoint c = codePointAt(s, start);
    if (start + c.size == end)
        return c;
    return {0xFFFD, 1};
}

std::optional<std::u32string> decodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = codePointAt(text, i);
        if (c.value == 0xFFFD && c.size == 1) // a bad byte; U+FFFD itself takes three
            return std::nullopt;
        out += c.value;
        i += c.size;
    }
    return out;
}

bool isWhitespace(char32_t c)
{
    return c == U'\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c)
{
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
        return true;
    // Category Cf (format characters), Unicode 15.
    static constexpr std::pair<char32_t, char32_t> kFormat[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    const auto it = std::upper_bound(std::begin(kFormat), std::end(kFormat), c,
                                     [](char32_t value, const auto &range) { return value < range.first; });
    return it != std::begin(kFormat) && c <= std::prev(it)->second;
}

std::string_view trimWhitespace(std::string_view text)
{
    return trim(text, isWhitespace);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text)
{
    return trim(text, isWhitespaceOrNewline);
}

std::string trimmed(std::string_view text)
{
    return std::string(trimWhitespaceAndNewlines(text));
}

} // namespace pairwell::unicode
