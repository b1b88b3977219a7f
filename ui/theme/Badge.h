#pragma once

#include "ui/theme/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace quillmere::theme {

// The small tinted labels of tasks (priority, issue type): a symbol and a
// title in one colour over a fill of that colour, faint.
struct BadgeLook
{
    TextStyle textStyle = TextStyle::caption2; // semibold, and the symbol as large
    int iconGap = 4;
    int horizontalPadding = 6;
    int verticalPadding = 3;
    std::optional<qreal> cornerRadius; // none: a capsule
    float fillOpacity = 0.1f;
};

QSize badgeSize(const BadgeLook &look, const QFont &font, const QString &title);
// Draws the badge with its top-left at `at`.
void paintBadge(QPainter &painter, QPointF at, const BadgeLook &look, const QFont &font, const QString &symbol,
                const QString &title, const QColor &color);

} // namespace quillmere::theme
