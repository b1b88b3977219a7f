#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pairwell::TaskReference {

// The first task key in free text ("see xyz–42." holds XYZ-042), in its one
// canonical form: three upper-case letters, "-", and the number without
// leading zeros, padded to three digits. None when the text holds no key.
std::optional<std::string> normalized(std::string_view text);

} // namespace pairwell::TaskReference
