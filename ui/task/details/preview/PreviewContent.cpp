#include "ui/task/details/preview/PreviewContent.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

namespace quillmere::task::details {

QLabel *previewPicture(const QImage &shown, const QString &label, QWidget *parent)
{
    auto *view = new QLabel(parent);
    view->setPixmap(QPixmap::fromImage(shown));
    view->setAlignment(Qt::AlignCenter);
    view->setAccessibleName(label);
    return view;
}

QPlainTextEdit *previewTextView(const QString &text, const QFont &font, QWidget *parent)
{
    auto *view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("previewText"));
    view->setFont(font);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setBackgroundVisible(false);
    view->viewport()->setAutoFillBackground(false);
    view->setPlainText(text);
    return view;
}

} // namespace quillmere::task::details
