
#include "ui/theme/TextStyle.h"

#include <QApplication>
#include <QFontDatabase>

namespace quillmere::theme {

namespace {

QFont::Weight weightIn(TextStyle style, QFont::Weight weight)
{
    return style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight;
}

// The system font at a size in logical pixels.
QFont systemFontAt(qreal size, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

} // namespace

qreal textSize(TextStyle style)
{
    switch (style) {
    case TextStyle::caption2:
        return 10;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 11;
    case TextStyle::callout:
        return 12;
    case TextStyle::body:
    case TextStyle::headline:
        return 13;
    case TextStyle::message:
        return 14;
    case TextStyle::title3:
        return 15;
    case TextStyle::lead:
        return 16;
    case TextStyle::title2:
        return 17;
    case TextStyle::emptyTitle:
        return 20;
    case TextStyle::title1:
        return 22;
    case TextStyle::sectionTitle:
        return 25;
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::sheetTitle:
    case TextStyle::cardFigure:
        return 27;
    case TextStyle::introTitle:
        return 30;
    case TextStyle::catalogTitle:
        return 34;
    case TextStyle::pageTitle:
        return 35;
    case TextStyle::greeting:
        return 40;
    case TextStyle::masthead:
        return 48;
    case TextStyle::heroFigure:
        return 54;
    }
    return 13;
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    return systemFontAt(textSize(style), weightIn(style, weight), false);
}

QFont codeFont(TextStyle style, QFont::Weight weight)
{
    return systemFontAt(textSize(style), weightIn(style, weight), true);
}

QFont serifFont(TextStyle style, QFont::Weight weight)
{
    QFont font = textFont(style, weight);
    font.setFamilies({QStringLiteral("serif")});
    font.setStyleHint(QFont::Serif);
    return font;
}

} // namespace quillmere::theme
