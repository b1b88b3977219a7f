#pragma once

#include <QFont>
#include <QImage>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace quillmere::task::details {

// The GUI thread's part of showing a prepared preview, kept to what fits in
// a frame: the pixels of a picture the worker already fitted to the sheet,
// and up to 64 KiB of text in a view that lays out only the lines on screen
// (a label would lay out the whole text, several times, before it shows).
QLabel *previewPicture(const QImage &shown, const QString &label, QWidget *parent);
QPlainTextEdit *previewTextView(const QString &text, const QFont &font, QWidget *parent);

} // namespace quillmere::task::details
