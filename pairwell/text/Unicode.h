#pragma once

// The few Unicode facts every layer needs, without a library: UTF-8
// decoding, the platform's standard character classes and trimming by them.
// Malformed UTF-8 never stops a reading: each bad byte reads as one U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell::unicode {

struct CodePoint
{
    char32_t value = 0;
    std::size_t size = 1; // bytes it takes in the text
};

// The code point that starts at byte `i` (i < text.size()).
CodePoint codePointAt(std::string_view text, std::size_t i);
// The code point that ends at byte `end` (end > 0).
CodePoint codePointBefore(std::string_view text, std::size_t end);

// None when the text is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);
// Category Zs and the tab.
bool isWhitespace(char32_t c);
// Whitespace, U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t c);
// Categories Cc and Cf.
bool isControl(char32_t c);

// The text without the whitespace at its ends.
std::string_view trimWhitespace(std::string_view text);
// The text without the whitespace and newlines at its ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// The same as a string of its own: what a typed or drafted field keeps, and
// what a request sends of it. The characters are those QString::trimmed
// takes off.
std::string trimmed(std::string_view text);

} // namespace pairwell::unicode
