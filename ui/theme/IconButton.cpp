#include "ui/theme/IconButton.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QPainter>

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
    return {28, 28};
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
    const QRectF box((width() - 28) / 2.0, (height() - 28) / 2.0, 28, 28);
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).hoverShade());
        painter.drawRoundedRect(box, 6, 6);
    }
    const QColor foreground =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    icons::paintSymbol(painter, box, m_symbol, 13, foreground, QFont::Medium);
}
