#pragma once

#include "service/records/WorkItem.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The card that confirms a new task and offers to open it. It stays until
// it is opened, dismissed, swiped sideways or replaced by a newer one.
class TaskCreatedToast : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDragStart = 12;
    static constexpr int kDismissDistance = 64;

    TaskCreatedToast(quillmere::WorkspaceModel &model, quillmere::WorkItem task, QWidget *parent = nullptr);

    const quillmere::WorkItem &task() const { return m_task; }
    int dragOffset() const { return m_drag; }
    QPushButton *openButton() const { return m_open; }

    // The swipe, by horizontal travel: follows while dragging, and on release
    // clears the created task beyond 64 points when it is still this card's.
    void dragTo(QPoint translation);
    void endDrag(QPoint translation);

signals:
    // "Open task" was pressed, before the task is asked for; `hadKeyboard`
    // when the card had the keyboard.
    void opening(bool hadKeyboard);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_task;
    QPushButton *m_open;
    QPoint m_pressed;
    QPoint m_home;
    bool m_pressing = false;
    bool m_dragging = false;
    int m_drag = 0;
};

} // namespace quillmere::window
