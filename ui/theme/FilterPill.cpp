#include "ui/theme/FilterPill.h"

#include "ui/theme/Glass.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillmere::theme {

FilterPillLook FilterPillStyle::look(const Palette &palette, bool pressed) const
{
    QColor border = palette.muted();
    border.setAlphaF(selected ? 0.6f : 0.35f);
    std::optional<QColor> fill;
    if (selected)
        fill = palette.selectionShade();
    else if (pressed)
        fill = palette.hoverShade();
    return {.text = selected ? palette.text() : palette.muted(), .fill = fill, .border = border};
}

FilterPill::FilterPill(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setFont(textFont(FilterPillStyle::kStyle, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize FilterPill::sizeHint() const
{
    const qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    return {int(std::ceil(width + 2 * FilterPillStyle::kPadding)), int(FilterPillStyle::kHeight)};
}

bool FilterPill::hitButton(const QPoint &pos) const
{
    return glassShape(QRectF(rect()), std::nullopt).contains(QPointF(pos));
}

void FilterPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const FilterPillLook look = FilterPillStyle{.selected = isChecked()}.look(palette, isDown());
    const QRectF box(rect());
    const QPainterPath capsule = glassShape(box, std::nullopt);
    if (look.fill)
        painter.fillPath(capsule, *look.fill);
    painter.setPen(QPen(look.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glassShape(hairlineRect(box), std::nullopt));
    painter.setPen(look.text);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
    if (hasFocus())
        paintFocusRing(painter, capsule, palette);
}

} // namespace quillmere::theme

#include "moc_FilterPill.cpp"
