#pragma once

#include "pairwell/theme/QuillmereTheme.h"

#include <cstdint>
#include <optional>

namespace pairwell {

enum class ColorScheme { light, dark };

// The appearance a window takes for a stored theme; none for `system`, which
// follows the system's own appearance.
std::optional<ColorScheme> colorScheme(QuillmereTheme theme);

// `system` becomes graphite on a dark system and light otherwise; every other
// theme stays as it is, whatever the system says.
QuillmereTheme resolvedTheme(QuillmereTheme theme, ColorScheme systemScheme);

// An sRGB colour: 24-bit value and opacity.
struct ThemeColor
{
    std::uint32_t rgb = 0;
    double opacity = 1.0;

    friend bool operator==(const ThemeColor &, const ThemeColor &) = default;
};

// One of three 24-bit values by theme (paper, graphite, light; `system`
// should it occur reads as light). Bits above 23 are ignored.
ThemeColor themedShade(QuillmereTheme theme, std::uint32_t paper, std::uint32_t graphite, std::uint32_t light);

// The ten colour roles of a concrete theme.
class QuillmereColors
{
public:
    QuillmereColors(QuillmereTheme theme, ColorScheme systemScheme);

    QuillmereTheme theme() const { return m_theme; }

    ThemeColor canvas() const { return shade(0xF5F2EC, 0x141518, 0xFAFBFC); }
    ThemeColor card() const { return shade(0xFFFDF9, 0x202125, 0xFFFFFF); }
    ThemeColor text() const { return shade(0x2B2723, 0xF1F1F3, 0x1B1D21); }
    ThemeColor muted() const { return shade(0x746B61, 0xA8AAB0, 0x6C717A); }
    ThemeColor line() const { return shade(0xDED7CC, 0x303136, 0xE0E3E8); }
    ThemeColor accent() const { return shade(0xB9603A, 0xE4E5EA, 0x202328); }
    ThemeColor actionAccent() const { return shade(0xB9603A, 0x61D9E3, 0x056370); }
    ThemeColor danger() const { return shade(0xB44036, 0xF18D85, 0xBA413A); }
    ThemeColor done() const { return shade(0x7B9472, 0x7FB08C, 0x5F9A72); }
    ThemeColor tipAmountBorder() const;

private:
    ThemeColor shade(std::uint32_t paper, std::uint32_t graphite, std::uint32_t light) const
    {
        return themedShade(m_theme, paper, graphite, light);
    }

    QuillmereTheme m_theme;
};

} // namespace pairwell
