#pragma once

// The few Unicode facts the shared records need, without a library: UTF-8
// decoding and the platform's standard character classes.

#include <optional>
#include <string>
#include <string_view>

namespace pairwell::unicode {

// None when the text is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);
// Category Zs and the tab.
bool isWhitespace(char32_t c);
// Whitespace, U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t c);
// Categories Cc and Cf.
bool isControl(char32_t c);

} // namespace pairwell::unicode
