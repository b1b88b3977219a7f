#pragma once

#include "service/records/WorkItem.h"
#include "ui/task/inspector/logic/AgentAccess.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>

class QLabel;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The popover of a task's agent access: what the service reports, a button
// that grants (or replaces) an hour of access and copies the client's
// configuration, and "Revoke".
class TaskAgentConnectionPopover : public QFrame
{
    Q_OBJECT

public:
    TaskAgentConnectionPopover(inspector::AgentAccess &access, QWidget *parent = nullptr);

    QPushButton *primary() const { return m_primary; }
    QPushButton *revoke() const { return m_revoke; }
    QString descriptionText() const;
    bool showsCopied() const;
    QString errorText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Shows what the access now reports: its description, error and buttons.
    void showAccess();

    inspector::AgentAccess &m_access;
    theme::RoleLabel *m_description;
    QLabel *m_copied;
    theme::RoleLabel *m_caption;
    theme::RoleLabel *m_error;
    QPushButton *m_primary;
    QPushButton *m_revoke;
};

// "Task agent connection" in the inspector: opens the popover, which loads
// the task's access each time it opens.
class TaskRunConnectionControls : public QPushButton
{
    Q_OBJECT

public:
    using Copy = inspector::AgentAccess::Copy;

    // `copy` writes to the clipboard; none: the desktop's, marked as a secret.
    TaskRunConnectionControls(quillmere::WorkspaceModel &model, const quillmere::WorkItem &task,
                              QWidget *parent = nullptr, Copy copy = {});

    inspector::AgentAccess &access() { return *m_access; }
    TaskAgentConnectionPopover *popover() const { return m_popover; }
    void open();

private:
    inspector::AgentAccess *m_access;
    QPointer<TaskAgentConnectionPopover> m_popover;
};

} // namespace quillmere::task
