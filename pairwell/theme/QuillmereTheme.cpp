#include "pairwell/theme/QuillmereTheme.h"

namespace pairwell {

std::string_view storedText(QuillmereTheme theme)
{
    return json::enumText(theme, kQuillmereThemeTexts);
}

std::optional<QuillmereTheme> quillmereThemeFromStoredText(std::string_view text)
{
    for (const auto &[theme, stored] : kQuillmereThemeTexts)
        if (stored == text)
            return theme;
    return std::nullopt;
}

std::string_view displayTitle(QuillmereTheme theme)
{
    switch (theme) {
    case QuillmereTheme::graphite:
        return "Graphite";
    case QuillmereTheme::paper:
        return "Warm Paper";
    case QuillmereTheme::light:
        return "Native Light";
    case QuillmereTheme::system:
        return "Match System";
    }
    return {};
}

QuillmereTheme decode(const json::Value &v, const json::Path &p, json::Tag<QuillmereTheme>)
{
    return json::decodeEnum(v, p, kQuillmereThemeTexts);
}

json::Value encode(QuillmereTheme theme)
{
    return std::string(storedText(theme));
}

} // namespace pairwell
