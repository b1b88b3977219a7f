#pragma once

#include <QApplication>
#include <QDir>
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

} // namespace quillmere::test
