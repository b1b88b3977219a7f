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

QString labelOf(quillmere::Priority priority)
{
    const std::string_view text = quillmere::label(priority);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

PriorityBadge::PriorityBadge(quillmere::Priority priority, QWidget *parent) : QWidget(parent), m_priority(priority)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(labelOf(priority));
}

void PriorityBadge::setPriority(quillmere::Priority priority)
{
    if (priority == m_priority)
        return;
    m_priority = priority;
    setAccessibleName(labelOf(priority));
    updateGeometry();
    update();
}

QSize PriorityBadge::sizeHint() const
{
    return sizeFor(m_priority);
}

QColor PriorityBadge::colorFor(quillmere::Priority priority, const Palette &palette)
{
    const auto rgb = quillmere::color(priority, palette.isDark());
    return rgb ? QColor(rgb->red, rgb->green, rgb->blue) : palette.muted();
}

QSize PriorityBadge::sizeFor(quillmere::Priority priority)
{
    const QFontMetrics metrics(badgeFont());
    const int icon = qRound(icons::symbolSide(kFontSize));
    return {6 + icon + kIconGap + metrics.horizontalAdvance(labelOf(priority)) + 6,
            3 + qMax(icon, metrics.height()) + 3};
}

void PriorityBadge::paint(QPainter &painter, QPointF at, quillmere::Priority priority, const Palette &palette)
{
    const QColor color = colorFor(priority, palette);
    const QString symbol =
        priority == quillmere::Priority::none ? QStringLiteral("minus") : QStringLiteral("chart.bar.fill");
    const QRectF box(at, sizeFor(priority));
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
    painter.drawText(box.adjusted(6 + icon + kIconGap, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, labelOf(priority));
    painter.restore();
}

void PriorityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_priority, paletteOf(this));
}
