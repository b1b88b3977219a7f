#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/git/TaskGitActions.h"
#include "ui/task/inspector/TaskRunConnectionControls.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {
class DesktopTaskFiles;
class TaskDetails;
} // namespace quillmere::task

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::inspector {
class RecoveryFlow;
} // namespace quillmere::task::inspector

namespace quillmere::platform {
class FileRevealer;
} // namespace quillmere::platform

namespace quillmere::task {

// The work pane's Details tab for one task: its plan with the editor, the
// definition of done, the run with its usage, the run's workspace actions,
// the task's agent access, its files and its full details. Everything on it
// follows the task record and the snapshot.
class TaskConversationInspector : public QWidget
{
    Q_OBJECT

public:
    TaskConversationInspector(quillmere::WorkspaceModel &model, quillmere::WorkItem task, QWidget *parent = nullptr,
                              std::shared_ptr<quillmere::platform::FileRevealer> revealer = {});
    ~TaskConversationInspector() override;

    const quillmere::WorkItem &task() const { return m_task; }
    // The newest run of the task in the snapshot.
    std::optional<quillmere::AgentRun> run() const;

    QPushButton *planButton() const { return m_planButton; }
    QPushButton *detailsButton() const { return m_detailsButton; }
    // The task's full details while their popover shows.
    TaskDetails *detailsPanel() const;
    // Puts the details popover away, its edits handed over first; false
    // when none showed.
    bool closeDetails();
    TaskRunConnectionControls *accessControls() const { return m_access; }
    // The texts of the plan, criteria and run blocks as shown, one per line.
    QStringList planTexts() const;
    QString criteriaText() const;
    QStringList runTexts() const;
    inspector::RecoveryFlow &recovery() const { return *m_recovery; }
    // The git actions while the run has a workspace of its own and rests.
    quillmere::task::TaskGitActions *gitActions() const { return m_git; }
    // The recovery sheet while it shows.
    PanelSheet *recoverySheet() const { return m_recoverySheet; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow();
    void rebuild();
    void openPlan();
    void openDetails();
    void followRecovery();
    void fillRecoverySheet();

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_task;
    std::shared_ptr<quillmere::platform::FileRevealer> m_revealer;
    QWidget *m_planBlock;
    QVBoxLayout *m_planLines;
    QPushButton *m_planButton;
    QVBoxLayout *m_criteriaSlot;
    theme::RoleLabel *m_criteria = nullptr;
    QVBoxLayout *m_runRows;
    QVBoxLayout *m_accessSlot;
    QPointer<TaskRunConnectionControls> m_access;
    QPushButton *m_detailsButton;
    DesktopTaskFiles *m_files;
    inspector::RecoveryFlow *m_recovery;
    QPointer<PanelSheet> m_recoverySheet;
    QPointer<quillmere::task::TaskGitActions> m_git;
    QPointer<QWidget> m_detailsPopover;
    QPointer<TaskDetails> m_detailsPanel;
    theme::RoleLabel *m_recoveryMessage;
    struct Shown
    {
        quillmere::WorkItem task;
        std::optional<quillmere::AgentRun> run;
        bool ready = false;
    };
    std::optional<Shown> m_shown;
};

} // namespace quillmere::task
