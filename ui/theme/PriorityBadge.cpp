#include "ui/theme/PriorityBadge.h"

#include "ui/theme/Badge.h"

#include <QPainter>

namespace quillmere::theme {

namespace {

constexpr BadgeLook kLook{.textStyle = TextStyle::caption2,
                          .iconGap = 4,
                          .horizontalPadding = 6,
                          .verticalPadding = 3,
                          .cornerRadius = 4,
                          .fillOpacity = 0.1f};

const QFont &badgeFont()
{
    static const QFont font = textFont(kLook.textStyle, QFont::DemiBold);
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
    return badgeSize(kLook, badgeFont(), labelOf(priority));
}

void PriorityBadge::paint(QPainter &painter, QPointF at, quillmere::Priority priority, const Palette &palette)
{
    const QString symbol =
        priority == quillmere::Priority::none ? QStringLiteral("minus") : QStringLiteral("chart.bar.fill");
    paintBadge(painter, at, kLook, badgeFont(), symbol, labelOf(priority), colorFor(priority, palette));
}

void PriorityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_priority, paletteOf(this));
}

} // namespace quillmere::theme

#include "moc_PriorityBadge.cpp"
