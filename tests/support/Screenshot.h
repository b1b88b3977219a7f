#pragma once

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::test {

// QUILLMERE_SCREENSHOTS=docs/screenshots keeps a picture of `widget` as it
// is shown now (pending layout and paint done first); without it, nothing.
inline void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString out = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (out.isEmpty() || !QDir().mkpath(out))
        return;
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(out + QLatin1Char('/') + name)) << name.toStdString();
}

// The same with `popup` (a menu or a dialog: a window of its own, which a
// grab of `widget` leaves out) drawn where it shows over `widget`, within
// its mask, as a person sees the two.
inline void keepScreenshotWithPopup(QWidget *widget, QWidget *popup, const QString &name)
{
    const QString out = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (out.isEmpty() || !QDir().mkpath(out))
        return;
    QApplication::processEvents();
    QPixmap picture = widget->grab();
    {
        QPainter painter(&picture);
        const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - widget->mapToGlobal(QPoint(0, 0));
        if (!popup->mask().isEmpty())
            painter.setClipRegion(popup->mask().translated(at));
        painter.drawPixmap(at, popup->grab());
    }
    EXPECT_TRUE(picture.save(out + QLatin1Char('/') + name)) << name.toStdString();
}

} // namespace quillmere::test
