#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pairwell::json {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0
// when there is none there: a stray continuation byte, a truncated sequence,
// an overlong form, an encoded surrogate (U+D800–U+DFFF) or a code point
// above U+10FFFF (bytes F5–FF).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

// The text with each byte that starts no well-formed sequence replaced by
// U+FFFD, so bytes another program wrote can go into a reply.
std::string wellFormedUtf8(std::string_view text);

// Where to cut `text` at or before `at` without splitting a sequence.
std::size_t utf8BoundaryBefore(std::string_view text, std::size_t at);

// Text another program wrote, made fit for one line of a log or a message:
// well-formed, its control bytes spaces, cut on a character's boundary to at
// most `limit` bytes and "…".
std::string oneLine(std::string_view text, std::size_t limit);

} // namespace pairwell::json
