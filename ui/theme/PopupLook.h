#pragma once

#include <QStyle>

class QPainter;
class QStyleOption;
class QStyleOptionMenuItem;
class QWidget;

namespace quillmere::theme {

// Rounds a popup window (a menu, a tooltip, a dropdown's list) by a mask
// that follows its size, rather than by a see-through background: without
// a compositing window manager, see-through corners are drawn black.
void roundPopupCorners(QWidget *popup, qreal radius);
inline constexpr qreal kMenuRadius = 8;
inline constexpr qreal kToolTipRadius = 6;

// The app's menus: a rounded panel in the panel shade with a hairline
// border, and the hovered item on a rounded hover shade in the text colour,
// where Fusion draws a square of the accent. True when drawn here.
bool drawMenuPanel(QStyle::PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget);
// Paints the hovered item's face and clears its selected state in `item`,
// which the base style then draws as a plain item over it.
void paintMenuHighlight(QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget);

} // namespace quillmere::theme
