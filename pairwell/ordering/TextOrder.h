#pragma once

#include <string_view>

namespace pairwell {

// Compares two UTF-8 texts by Unicode scalar values after canonical (NFC)
// normalisation, so canonically equivalent texts compare equal: negative,
// zero or positive. ASCII texts compare byte by byte without normalising.
int compareCanonically(std::string_view a, std::string_view b);

} // namespace pairwell
