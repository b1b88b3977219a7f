#pragma once

#include "service/records/WorkItem.h"
#include "ui/theme/BoardDropdown.h"

#include <QAbstractButton>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class IconButton;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::dashboard {

// A button whose label is made of child widgets: the row's open area.
class RowOpenButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RowOpenButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One task of the dashboard's list: what it is and where it stands, and
// the few things done to it from here (open, priority, complete, review or
// reopen, trash), each through the model.
class DashboardTask : public QWidget
{
    Q_OBJECT

public:
    // `todayKey` is the day the row's due label speaks from.
    DashboardTask(quillmere::WorkspaceModel &model, quillmere::WorkItem item, QString todayKey,
                  QWidget *parent = nullptr);

    const quillmere::WorkItem &item() const { return m_item; }
    const QString &todayKey() const { return m_todayKey; }
    bool hovered() const { return m_hovered; }

    // For tests and the window: the row's parts (null when not shown).
    RowOpenButton *openButton() const { return m_open; }
    QLabel *dueLabel() const { return m_due; }
    theme::BoardDropdown<quillmere::Priority> *priorityDropdown() const { return m_priority; }
    QPushButton *actionButton() const { return m_action; }
    theme::IconButton *trashButton() const { return m_trash; }
    QString metaText() const;
    QString dateText() const;
    QGraphicsDropShadowEffect *shadow() const { return m_shadow; }

    // Whether an agent has the task, read from the model's current snapshot.
    bool assigned() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void build();
    void updateAssignment();
    void setHovered(bool hovered);
    void choosePriority(quillmere::Priority priority);

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_item;
    QString m_todayKey;
    bool m_hovered = false;
    bool m_assigned = false;

    RowOpenButton *m_open = nullptr;
    QLabel *m_meta = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_due = nullptr;
    theme::BoardDropdown<quillmere::Priority> *m_priority = nullptr;
    QPushButton *m_action = nullptr;
    theme::IconButton *m_trash = nullptr;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
};

} // namespace quillmere::dashboard
