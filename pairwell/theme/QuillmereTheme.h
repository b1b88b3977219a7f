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

constexpr json::EnumTable<QuillmereTheme, 4> enumTexts(json::Tag<QuillmereTheme>)
{
    return {{
        {QuillmereTheme::graphite, "graphite"},
        {QuillmereTheme::paper, "warm-paper"},
        {QuillmereTheme::light, "native-light"},
        {QuillmereTheme::system, "system"},
    }};
}

// The display title ("Warm Paper").
std::string_view displayTitle(QuillmereTheme theme);

} // namespace pairwell
