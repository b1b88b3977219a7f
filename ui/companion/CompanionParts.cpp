#include "ui/companion/CompanionParts.h"

#include "ui/theme/Icons.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quillmere::companion {

using namespace theme;

SymbolView::SymbolView(const QString &symbol, qreal fontSize, Color color, int side, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_fontSize(fontSize), m_color(color)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const theme::Palette palette = theme::paletteOf(this);
    theme::icons::paintSymbol(painter, rect(), m_symbol, m_fontSize, (palette.*m_color)());
}

namespace {

SymbolView::Color colorOfRole(RoleLabel::Role role)
{
    switch (role) {
    case RoleLabel::Role::muted:
        return &theme::Palette::muted;
    case RoleLabel::Role::danger:
        return &theme::Palette::danger;
    case RoleLabel::Role::accent:
        return &theme::Palette::accent;
    case RoleLabel::Role::text:
        break;
    }
    return &theme::Palette::text;
}

} // namespace

SymbolLine::SymbolLine(const QString &symbol, const QString &text, theme::TextStyle style, RoleLabel::Role role,
                       QWidget *parent, QFont::Weight weight)
    : QWidget(parent)
{
    m_label = new RoleLabel(text, style, role, this, weight);
    m_label->setWordWrap(false);
    const qreal size = theme::textSize(style);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new SymbolView(symbol, size, colorOfRole(role), int(size * 1.4), this));
    row->addWidget(m_label);
    row->addStretch(1);
    setAccessibleName(text);
}

void SymbolLine::setText(const QString &text)
{
    m_label->setText(text);
    setAccessibleName(text);
}

} // namespace quillmere::companion

#include "moc_CompanionParts.cpp"
