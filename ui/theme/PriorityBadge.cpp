#include "ui/theme/PriorityBadge.h"

#include "ui/theme/Icons.h"

#include <QPainter>

namespace {

constexpr qreal kFontSize = 10;
constexpr int kIconGap = 4;

const QFont &badgeFont()
{
    static const QFont font = uiFont(kFontSize, QFont::DemiBold);
    return font;
}

} // namespace

PriorityBadge::PriorityBadge(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PriorityBadge::setLook(const Look &look)
{
    if (look == m_look)
        return;
    m_look = look;
    setAccessibleName(look.text);
    updateGeometry();
    update();
}

QSize PriorityBadge::sizeHint() const
{
    return sizeFor(m_look.text);
}

QSize PriorityBadge::sizeFor(const QString &text)
{
    const QFontMetrics metrics(badgeFont());
    const int icon = qRound(icons::symbolSide(kFontSize));
    return {6 + icon + kIconGap + metrics.horizontalAdvance(text) + 6, 3 + qMax(icon, metrics.height()) + 3};
}

void PriorityBadge::paint(QPainter &painter, QPointF at, const Look &look, const Palette &palette)
{
    const QColor color = look.color.value_or(palette.muted());
    const QString symbol = look.color ? QStringLiteral("chart.bar.fill") : QStringLiteral("minus");
    const QRectF box(at, sizeFor(look.text));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = color;
    background.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, 4, 4);
    const qreal icon = icons::symbolSide(kFontSize);
    icons::paintSymbol(painter, QRectF(box.left() + 6, box.top(), icon, box.height()), symbol, kFontSize, color,
                       QFont::DemiBold);
    painter.setFont(badgeFont());
    painter.setPen(color);
    painter.drawText(box.adjusted(6 + icon + kIconGap, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, look.text);
    painter.restore();
}

void PriorityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_look, paletteOf(this));
}
