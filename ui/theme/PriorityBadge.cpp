#include "ui/theme/PriorityBadge.h"

#include "ui/theme/Icons.h"

#include <QPainter>

namespace {

struct BadgeMetrics
{
    static constexpr qreal kFontSize = 10;
    static constexpr int kIconGap = 4;
    static constexpr int kHorizontalPadding = 6;
    static constexpr int kVerticalPadding = 3;
    static constexpr qreal kRadius = 4;
    static constexpr float kFillOpacity = 0.1f;
};
using M = BadgeMetrics;
constexpr qreal kFontSize = M::kFontSize;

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
    return {M::kHorizontalPadding + icon + M::kIconGap + metrics.horizontalAdvance(labelOf(priority))
                + M::kHorizontalPadding,
            M::kVerticalPadding + qMax(icon, metrics.height()) + M::kVerticalPadding};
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
    background.setAlphaF(M::kFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, M::kRadius, M::kRadius);
    const qreal icon = icons::symbolSide(kFontSize);
    icons::paintSymbol(painter, QRectF(box.left() + M::kHorizontalPadding, box.top(), icon, box.height()), symbol,
                       kFontSize, color, QFont::DemiBold);
    painter.setFont(badgeFont());
    painter.setPen(color);
    painter.drawText(box.adjusted(M::kHorizontalPadding + icon + M::kIconGap, 0, -M::kHorizontalPadding, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, labelOf(priority));
    painter.restore();
}

void PriorityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_priority, paletteOf(this));
}
