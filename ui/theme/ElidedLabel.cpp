#include "ui/theme/ElidedLabel.h"

#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>

namespace quillmere::theme {

ElidedLabel::ElidedLabel(Role role, TextStyle style, Qt::TextElideMode mode, QWidget *parent, bool monospaced)
    : RoleLabel(QString(), style, role, parent), m_mode(mode)
{
    if (monospaced)
        setFont(codeFont(style));
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text)
{
    const QString shown = shownText(text);
    if (shown == m_fullText && !shown.isEmpty())
        return;
    m_fullText = shown;
    setToolTip(shownToolTip(shown));
    setAccessibleName(shown);
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_fullText) + 2, metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    RoleLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    RoleLabel::changeEvent(event);
    // A new font (a theme's display face) shortens the text differently.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::elide()
{
    setText(QFontMetrics(font()).elidedText(m_fullText, m_mode, width()));
}

} // namespace quillmere::theme

#include "moc_ElidedLabel.cpp"
