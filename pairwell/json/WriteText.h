#pragma once

// The encoder's pieces, for writers that produce text directly (Fields.h):
// the same escapes and number forms as write().

#include "pairwell/json/Write.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pairwell::json {

// A quoted, escaped string. Throws EncodeError for text that is not UTF-8.
void writeStringTo(std::string &out, std::string_view text, WriteOptions options = {});
void writeNumberTo(std::string &out, std::int64_t n);
// Throws EncodeError for NaN and infinities.
void writeNumberTo(std::string &out, double d);

} // namespace pairwell::json
