#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class QLabel;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The filter field of the task-list pages. It edits the model's one search
// text, so every list page shows the same text and a page change clears it.
class SearchField : public QWidget
{
    Q_OBJECT

public:
    explicit SearchField(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showModelText();

    quillmere::WorkspaceModel &m_model;
    QLabel *m_glass;
    QLineEdit *m_edit;
    QToolButton *m_clear;
};

} // namespace quillmere::window
