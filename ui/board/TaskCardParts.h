#pragma once

#include "ui/board/logic/RunChips.h"
#include "ui/theme/Palette.h"

#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;

namespace quillmere::board::TaskCardParts {

// The pieces a task card is painted from, shared by its layout and paint.

struct Fonts
{
    QFont title;
    QFont notes;
    QFont key;
    QFont small;
    QFont chip;
    QFont chipNumbers;
};
const Fonts &fonts();

qreal lineHeight(const QFont &font);

// Up to `maxLines` lines of `text` wrapped at `width`; the last one elided.
QStringList wrapped(const QString &text, const QFont &font, qreal width, int maxLines);

// A symbol (none: text alone) followed by text from x, centred on a line;
// returns the right edge. The text is elided to `maxWidth` when one is given.
qreal paintLabel(QPainter &painter, qreal x, qreal centreY, const QString &symbol, const QString &text,
                 const QFont &font, const QColor &color, qreal maxWidth = -1);
qreal labelWidth(const QString &symbol, const QString &text, const QFont &font);

// The soft shadow under a card, larger while hovered.
void paintShadow(QPainter &painter, const QRectF &card, bool hovered);

// The chip rows of a run, from `at`, within `maxWidth`.
qreal chipsHeight(const RunChips &chips);
void paintChips(QPainter &painter, QPointF at, qreal maxWidth, const RunChips &chips, const theme::Palette &palette);

// The gleam over a working run's status text, in step with every other.
void paintGleam(QPainter &painter, QPointF leftCentre, const QString &text, const QFont &font, const QColor &color,
                double time);

} // namespace quillmere::board::TaskCardParts
