#include "ui/theme/TextStyle.h"

#include "ui/theme/Palette.h"

namespace quillmere::theme {

qreal textSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
    case TextStyle::headline:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 11;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    }
    return 13;
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    if (style == TextStyle::headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    return uiFont(textSize(style), weight);
}

} // namespace quillmere::theme
