#include "ui/theme/TrailingIconLabel.h"

#include "ui/theme/Icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillmere::theme {

TrailingIconLabel::TrailingIconLabel(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_title(title), m_symbol(symbol)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal TrailingIconLabel::iconFontSize() const
{
    const QFont f = font();
    const qreal size = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
    return size * kIconScale;
}

QRectF TrailingIconLabel::titleRect(const QRectF &bounds) const
{
    const QFontMetricsF metrics(font());
    return {bounds.left(), bounds.top(), metrics.horizontalAdvance(m_title), bounds.height()};
}

QRectF TrailingIconLabel::iconRect(const QRectF &bounds) const
{
    const qreal side = icons::symbolSide(iconFontSize());
    const QRectF title = titleRect(bounds);
    return {title.right() + kSpacing, bounds.center().y() - side / 2, side, side};
}

QSize TrailingIconLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal side = icons::symbolSide(iconFontSize());
    const QMargins margins = contentsMargins();
    return {int(std::ceil(metrics.horizontalAdvance(m_title) + kSpacing + side)) + margins.left() + margins.right(),
            int(std::ceil(qMax(metrics.height(), side))) + margins.top() + margins.bottom()};
}

void TrailingIconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = palette().color(foregroundRole());
    const QRectF bounds(contentsRect());
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(titleRect(bounds), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    icons::paintSymbol(painter, iconRect(bounds), m_symbol, iconFontSize(), color);
}

} // namespace quillmere::theme

#include "moc_TrailingIconLabel.cpp"
