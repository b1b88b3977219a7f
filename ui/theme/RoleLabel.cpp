#include "ui/theme/RoleLabel.h"

#include "ui/theme/Palette.h"

#include <QEvent>

namespace quillmere::theme {

RoleLabel::RoleLabel(const QString &text, TextStyle style, Role role, QWidget *parent, QFont::Weight weight)
    : RoleLabel(text, role, textFont(style, weight), parent)
{
}

RoleLabel::RoleLabel(const QString &text, Role role, const QFont &font, QWidget *parent)
    : QLabel(text, parent), m_role(role)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(true);
    applyColor();
}

void RoleLabel::setRole(Role role)
{
    if (role == m_role)
        return;
    m_role = role;
    applyColor();
}

QColor RoleLabel::colorOf(Role role, const Palette &palette)
{
    switch (role) {
    case Role::muted:
        return palette.muted();
    case Role::danger:
        return palette.danger();
    case Role::accent:
        return palette.actionAccent();
    case Role::text:
        break;
    }
    return palette.text();
}

void RoleLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A label moved under another window takes that window's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void RoleLabel::applyColor()
{
    const QColor color = colorOf(m_role, paletteOf(this));
    // A palette rather than a style sheet: the next theme write replaces a
    // palette, a style sheet would outlive it.
    QPalette colors = palette();
    if (colors.color(QPalette::WindowText) == color)
        return;
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

} // namespace quillmere::theme

#include "moc_RoleLabel.cpp"
