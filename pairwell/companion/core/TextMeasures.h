#pragma once

// The text measures of the companion checks. They differ on purpose: message
// and question lengths in UTF-16 code units, answer texts in user-perceived
// characters (grapheme clusters), cursors and page fields in UTF-8 bytes.

#include <cstddef>
#include <string_view>

namespace pairwell::text {

// UTF-16 code units of UTF-8 text (a code point beyond the BMP counts two).
std::size_t utf16Length(std::string_view utf8);

// Grapheme clusters of UTF-8 text: a letter with a combining accent is one,
// so is a flag of two regional indicators, and so is CR LF.
std::size_t characterCount(std::string_view utf8);

// True when nothing is left once white space and line breaks (Unicode space
// separators, line and paragraph separators, tab, LF, VT, FF, CR, NEL) are
// trimmed from both ends.
bool isBlank(std::string_view utf8);

// Exactly 64 bytes, each 0–9 or a–f: a SHA-256 in lower-case hexadecimal.
bool isLowerHex64(std::string_view text);

// The 36-character hyphenated UUID form, hexadecimal digits in either case.
bool isUuidText(std::string_view text);

} // namespace pairwell::text
