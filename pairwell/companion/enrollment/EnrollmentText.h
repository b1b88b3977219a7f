#pragma once

// The text rules of pairing: which characters count as blanks at the ends of
// a code or a device name, and which names a device may carry.

#include <string>
#include <string_view>

namespace pairwell::enrollment {

// Removes white space and line breaks (tab, LF to CR, NEL and the Unicode
// space, line and paragraph separators) from both ends; inner ones stay.
std::string_view trimmed(std::string_view utf8);

// Well-formed UTF-8 holding no control (Cc) or format (Cf) character: no tab
// or line break inside, no zero-width joiner, no bidirectional mark.
bool isPrintableText(std::string_view utf8);

} // namespace pairwell::enrollment
