#pragma once

#include <cstddef>
#include <string_view>

namespace pairwell::json {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0
// when there is none there: a stray continuation byte, a truncated sequence,
// an overlong form, an encoded surrogate (U+D800–U+DFFF) or a code point
// above U+10FFFF (bytes F5–FF).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

} // namespace pairwell::json
