#pragma once

// An alert of the app as the user meets it: a window of its own over the
// main window, drawn in the app's theme without the toolkit's stock symbols.

#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillmere::test {

// The alert named `name` that shows now, if any.
inline QMessageBox *shownAlert(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName() == name)
            return box;
    return nullptr;
}

// In the theme of `over`'s window, with no stock symbol beside its text or
// on its buttons.
inline void expectAppAlert(QMessageBox *box, const QWidget *over)
{
    SCOPED_TRACE(box->objectName().toStdString());
    const theme::Palette palette = theme::paletteOf(over);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_TRUE(box->iconPixmap().isNull()) << "a stock symbol beside the text";
    EXPECT_EQ(box->palette().color(QPalette::Window), palette.canvas());
    EXPECT_EQ(box->palette().color(QPalette::WindowText), palette.text());
    for (QAbstractButton *button : box->buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

// The alert's button that reads `text`.
inline QAbstractButton *alertButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace quillmere::test
