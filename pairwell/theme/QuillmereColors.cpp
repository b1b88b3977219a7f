#include "pairwell/theme/QuillmereColors.h"

namespace pairwell {

std::optional<ColorScheme> colorScheme(QuillmereTheme theme)
{
    switch (theme) {
    case QuillmereTheme::graphite:
        return ColorScheme::dark;
    case QuillmereTheme::paper:
    case QuillmereTheme::light:
        return ColorScheme::light;
    case QuillmereTheme::system:
        return std::nullopt;
    }
    return std::nullopt;
}

QuillmereTheme resolvedTheme(QuillmereTheme theme, ColorScheme systemScheme)
{
    if (theme != QuillmereTheme::system)
        return theme;
    return systemScheme == ColorScheme::dark ? QuillmereTheme::graphite : QuillmereTheme::light;
}

ThemeColor themedShade(QuillmereTheme theme, std::uint32_t paper, std::uint32_t graphite, std::uint32_t light)
{
    std::uint32_t chosen = light;
    if (theme == QuillmereTheme::graphite)
        chosen = graphite;
    else if (theme == QuillmereTheme::paper)
        chosen = paper;
    return ThemeColor{.rgb = chosen & 0x00FFFFFFu, .opacity = 1.0};
}

QuillmereColors::QuillmereColors(QuillmereTheme theme, ColorScheme systemScheme)
    : m_theme(resolvedTheme(theme, systemScheme))
{
}

ThemeColor QuillmereColors::tipAmountBorder() const
{
    if (m_theme == QuillmereTheme::light)
        return ThemeColor{.rgb = 0x056370, .opacity = 0.4};
    return line();
}

} // namespace pairwell
