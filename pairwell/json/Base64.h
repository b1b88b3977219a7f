#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell::json {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet, with padding, no line breaks.
std::string base64Encode(const std::uint8_t *data, std::size_t size);
inline std::string base64Encode(const Bytes &bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}
inline std::string base64Encode(std::string_view bytes)
{
    return base64Encode(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

// Strict: padding required, no white space, no other alphabet; none otherwise.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace pairwell::json
