#pragma once

#include <cstdint>

namespace quillmere {

// An sRGB colour as plain data (components out of 255, opaque); views turn it
// into a QColor at the edge.
struct Rgb
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb &, const Rgb &) = default;
};

} // namespace quillmere
