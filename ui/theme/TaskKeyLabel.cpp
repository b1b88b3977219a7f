#include "ui/theme/TaskKeyLabel.h"

#include "ui/theme/Palette.h"

#include <QEvent>

namespace quillmere::theme {

TaskKeyLabel::TaskKeyLabel(TextStyle style, QWidget *parent) : QLabel(parent)
{
    setFont(codeFont(style, QFont::Medium));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
    applyColor();
}

void TaskKeyLabel::setTaskKey(const std::optional<std::string> &key)
{
    if (!key) {
        clear();
        setAccessibleName({});
        setVisible(false);
        return;
    }
    const QString text = QString::fromStdString(*key);
    setText(text);
    setAccessibleName(QStringLiteral("Task ID ") + text);
    setVisible(true);
}

void TaskKeyLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void TaskKeyLabel::applyColor()
{
    QPalette p = palette();
    const QColor muted = paletteOf(this).muted();
    if (p.color(QPalette::WindowText) == muted)
        return;
    p.setColor(QPalette::WindowText, muted);
    p.setColor(QPalette::Text, muted);
    setPalette(p);
}

} // namespace quillmere::theme

#include "moc_TaskKeyLabel.cpp"
