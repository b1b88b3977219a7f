#pragma once

#include <QPlainTextEdit>

namespace quillmere::task {

// A task's title as one paragraph that wraps: one line high when short,
// growing to three, then scrolling. Return does not break the title, and
// pasted line breaks become spaces; Tab moves on to the next control.
class TitleField : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 3;

    explicit TitleField(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // Shows a title without reporting it as an edit.
    void setText(const QString &text);
    // The lines the title takes at the field's width (at least one).
    int lineCount() const;

signals:
    // The user changed the title.
    void textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    bool m_showing = false;
};

} // namespace quillmere::task
