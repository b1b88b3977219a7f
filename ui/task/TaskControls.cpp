#include "ui/task/TaskControls.h"

#include "ui/theme/Icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyleOptionButton>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;
using Role = RoleLabel::Role;

SymbolView::SymbolView(const QString &symbol, Role role, qreal size, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_role(role), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = qCeil(icons::symbolSide(m_size));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    icons::paintSymbol(painter, rect(), m_symbol, m_size, RoleLabel::colorOf(m_role, paletteOf(this)));
}

QWidget *symbolRow(const QString &symbol, const QString &text, TextStyle style, Role role, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(symbol, role, textFont(style).pixelSize(), row), 0, Qt::AlignTop);
    auto *label = new RoleLabel(text, style, role, row);
    layout->addWidget(label, 1);
    return row;
}

QWidget *progressRow(const QString &title, TextStyle style, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *bar = new QProgressBar(row);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 6);
    bar->setAccessibleName(title);
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    layout->addWidget(new RoleLabel(title, style, Role::muted, row), 1);
    return row;
}

CapsuleButton::CapsuleButton(const QString &text, Look look, QWidget *parent, const QString &symbol)
    : QPushButton(text, parent), m_look(look), m_symbol(symbol)
{
    setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIdentifier(this, text);
}

void CapsuleButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * m_look.horizontalPadding;
    if (!m_symbol.isEmpty())
        width += qCeil(icons::symbolSide(font().pixelSize())) + 6;
    return {width, metrics.height() + 2 * m_look.verticalPadding};
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look.fadesWhenDisabled && !isEnabled())
        painter.setOpacity(0.45);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QColor fill = palette.card();
    if (isDown())
        fill.setAlphaF(0.65);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(QPen(palette.line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(palette.actionAccent(), 1.5));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const QFontMetrics metrics(font());
    const qreal symbolWidth = m_symbol.isEmpty() ? 0 : icons::symbolSide(font().pixelSize()) + 6;
    const qreal contentWidth = metrics.horizontalAdvance(text()) + symbolWidth;
    qreal x = (width() - contentWidth) / 2;
    const QColor label = palette.text();
    if (!m_symbol.isEmpty()) {
        const qreal side = icons::symbolSide(font().pixelSize());
        icons::paintSymbol(painter, QRectF(x, (height() - side) / 2, side, side), m_symbol, font().pixelSize(), label);
        x += symbolWidth;
    }
    painter.setFont(font());
    painter.setPen(label);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

CardFrame::CardFrame(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteOf(this).card());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void setIdentifier(QWidget *widget, const QString &identifier)
{
    widget->setObjectName(identifier);
}

} // namespace quillmere::task

#include "moc_TaskControls.cpp"
