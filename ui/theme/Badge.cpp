#include "ui/theme/Badge.h"

#include "ui/theme/Icons.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillmere::theme {

QSize badgeSize(const BadgeLook &look, const QFont &font, const QString &title)
{
    const QFontMetrics metrics(font);
    const int icon = qRound(icons::symbolSide(textSize(look.textStyle)));
    return {look.horizontalPadding + icon + look.iconGap + metrics.horizontalAdvance(title) + look.horizontalPadding,
            look.verticalPadding + qMax(icon, metrics.height()) + look.verticalPadding};
}

void paintBadge(QPainter &painter, QPointF at, const BadgeLook &look, const QFont &font, const QString &symbol,
                const QString &title, const QColor &color)
{
    const QRectF box(at, badgeSize(look, font, title));
    const qreal radius = look.cornerRadius.value_or(box.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(look.fillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    const qreal icon = icons::symbolSide(textSize(look.textStyle));
    icons::paintSymbol(painter, QRectF(box.left() + look.horizontalPadding, box.top(), icon, box.height()), symbol,
                       textSize(look.textStyle), color, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box.adjusted(look.horizontalPadding + icon + look.iconGap, 0, -look.horizontalPadding, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.restore();
}

} // namespace quillmere::theme
