#pragma once

#include "pairwell/companion/PhoneAgent.h"

#include <QFont>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

namespace quillmere::theme::icons {

// Icons drawn from bundled SVGs: the system-symbol names the views use map
// to Lucide icons through one table; agents' logos are our own artwork.

// The Lucide icon for a system-symbol name; empty when the table lacks it.
QString lucideName(const QString &symbol);

// The side of the square a symbol fills when set at a font size (logical px).
qreal symbolSide(qreal fontSize);

// A symbol at a font size, tinted, for a device pixel ratio; cached. Empty
// (with one warning per name) for a name the table does not hold.
QPixmap symbolPixmap(const QString &symbol, qreal fontSize, const QColor &color, qreal devicePixelRatio,
                     QFont::Weight weight = QFont::Medium);

// Draws a symbol centred in `box`.
void paintSymbol(QPainter &painter, const QRectF &box, const QString &symbol, qreal fontSize, const QColor &color,
                 QFont::Weight weight = QFont::Medium);

// The agent's logo as a template: its shape in `color` on transparency,
// `side` device pixels square; cached. Falls back to the "terminal" symbol.
QPixmap agentLogo(pairwell::PhoneAgent agent, int side, const QColor &color);

} // namespace quillmere::theme::icons
