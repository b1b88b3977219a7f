#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
namespace task::inspector {
class RecoveryFlow;
}
namespace platform {
class FileRevealer;
}
} // namespace quillmere

namespace quillmere::task {

class PanelSheet;
class TaskRunConnectionControls;

class TaskGitActions;

// The inspector's run: its state and usage, and while the run has a
// workspace of its own, the recovery of the task's files, the git actions
// and "Show workspace in Files"; then the task's agent access. Its controls
// follow `before` in the Tab order.
class InspectorRunSection : public QWidget
{
    Q_OBJECT

public:
    // Without `revealer` (not owned), no folder is shown in Files.
    InspectorRunSection(WorkspaceModel &model, WorkItem task, platform::FileRevealer *revealer, QWidget *before,
                        QWidget *parent = nullptr);

    // The task's newer copy; the git actions take it at once.
    void setTask(const WorkItem &task);
    // Makes the rows again for the task's newest run.
    void show(const std::optional<AgentRun> &run, bool connectionReady);
    // The rows as shown, one per line.
    QStringList texts() const;
    inspector::RecoveryFlow &recovery() const { return *m_recovery; }
    TaskGitActions *gitActions() const { return m_git; }
    PanelSheet *recoverySheet() const { return m_recoverySheet; }
    TaskRunConnectionControls *accessControls() const { return m_access; }

private:
    void addWorkspaceActions(const AgentRun &run);
    void followAccess(bool ready);
    void followRecovery();
    void fillRecoverySheet();

    WorkspaceModel &m_model;
    WorkItem m_task;
    platform::FileRevealer *m_revealer;
    QWidget *m_before;
    QVBoxLayout *m_rows;
    theme::RoleLabel *m_recoveryMessage;
    QVBoxLayout *m_accessSlot;
    QPointer<TaskRunConnectionControls> m_access;
    inspector::RecoveryFlow *m_recovery;
    QPointer<PanelSheet> m_recoverySheet;
    QPointer<TaskGitActions> m_git;
};

} // namespace quillmere::task
