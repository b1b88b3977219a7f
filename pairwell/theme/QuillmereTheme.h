#pragma once

#include "pairwell/json/Json.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace pairwell {

// The appearance themes, in the order pickers list them.
enum class QuillmereTheme { graphite, paper, light, system };

inline constexpr std::array<QuillmereTheme, 4> kAllQuillmereThemes{QuillmereTheme::graphite, QuillmereTheme::paper,
                                                                   QuillmereTheme::light, QuillmereTheme::system};

inline constexpr std::array<std::pair<QuillmereTheme, std::string_view>, 4> kQuillmereThemeTexts{{
    {QuillmereTheme::graphite, "graphite"},
    {QuillmereTheme::paper, "warm-paper"},
    {QuillmereTheme::light, "native-light"},
    {QuillmereTheme::system, "system"},
}};

// The stored text ("warm-paper"), as the snapshot and the preferences hold it.
std::string_view storedText(QuillmereTheme theme);
std::optional<QuillmereTheme> quillmereThemeFromStoredText(std::string_view text);
// The display title ("Warm Paper").
std::string_view displayTitle(QuillmereTheme theme);

QuillmereTheme decode(const json::Value &v, const json::Path &p, json::Tag<QuillmereTheme>);
json::Value encode(QuillmereTheme theme);

} // namespace pairwell
