#include "ui/theme/Divider.h"

#include "ui/theme/Palette.h"

#include <QPainter>

namespace quillmere::theme {

Divider::Divider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), paletteOf(this).line());
}

} // namespace quillmere::theme

#include "moc_Divider.cpp"
