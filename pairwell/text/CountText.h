#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pairwell {

// A count with its noun in the number it takes: "1 task", "0 tasks",
// "12 tasks". Every count text goes through here, so none reads "1 items".
std::string countText(std::int64_t count, std::string_view singular, std::string_view plural);

} // namespace pairwell
