#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <utility>

namespace quillmere::test {

// What the window shows of `widget`, the pixels its last paints left (where
// a move of a view blitted what was painted before it), beside what painting
// it afresh shows: the same picture when nothing was left stale.
inline std::pair<QImage, QImage> shownAndFresh(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return {shown, window->grab(area).toImage().convertToFormat(QImage::Format_RGB32)};
}

} // namespace quillmere::test
