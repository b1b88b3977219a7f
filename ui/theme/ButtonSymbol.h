#pragma once

#include "ui/theme/Palette.h"

#include <QString>

class QAbstractButton;

namespace quillmere::theme {

// A palette colour, read as the theme stands when the button is drawn.
using PaletteColor = QColor (Palette::*)() const;

// Shows `symbol` beside a button's title in `color` of the button's palette
// and draws it again whenever the theme changes. With `tintsTitle` the
// title takes that colour too (for flat, link-style buttons).
void setButtonSymbol(QAbstractButton *button, const QString &symbol, PaletteColor color = &Palette::text,
                     bool tintsTitle = false, qreal size = 12);

} // namespace quillmere::theme
