#include "ui/theme/IconButton.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere::theme {

namespace {

struct IconButtonMetrics
{
    static constexpr int kSide = 28;
    static constexpr qreal kHoverRadius = 6;
    static constexpr qreal kSymbolSize = 13;
};

} // namespace

IconButton::IconButton(const QString &symbol, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setLabel(label);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void IconButton::setLabel(const QString &label)
{
    setToolTip(label);
    setAccessibleName(label);
}

QSize IconButton::sizeHint() const
{
    return {IconButtonMetrics::kSide, IconButtonMetrics::kSide};
}

void IconButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void IconButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - IconButtonMetrics::kSide) / 2.0, (height() - IconButtonMetrics::kSide) / 2.0,
                     IconButtonMetrics::kSide, IconButtonMetrics::kSide);
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).hoverShade());
        painter.drawRoundedRect(box, IconButtonMetrics::kHoverRadius, IconButtonMetrics::kHoverRadius);
    }
    const QColor foreground =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    icons::paintSymbol(painter, box, m_symbol, IconButtonMetrics::kSymbolSize, foreground, QFont::Medium);
    if (hasFocus()) {
        QPainterPath ring;
        const qreal inset = kFocusRingWidth / 2;
        ring.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), IconButtonMetrics::kHoverRadius,
                            IconButtonMetrics::kHoverRadius);
        paintFocusRing(painter, ring, paletteOf(this));
    }
}

} // namespace quillmere::theme

#include "moc_IconButton.cpp"
