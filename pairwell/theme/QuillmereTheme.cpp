#include "pairwell/theme/QuillmereTheme.h"

namespace pairwell {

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

} // namespace pairwell
