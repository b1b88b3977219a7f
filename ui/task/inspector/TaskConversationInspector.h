#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/git/TaskGitActions.h"
#include "ui/task/inspector/InspectorRunSection.h"
#include "ui/task/inspector/TaskRunConnectionControls.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace quillmere::task {
class TaskDetails;
class InspectorCriteriaSection;
class InspectorDetailsSection;
class InspectorPlanSection;

// The work pane's Details tab for one task: its plan with the editor, the
// definition of done, the run with its usage, the run's workspace actions,
// the task's agent access, its files and its full details. Everything on it
// follows the task record and the snapshot.
class TaskConversationInspector : public QWidget
{
    Q_OBJECT

public:
    // Folders and files are shown through `revealer`, the application's
    // file manager (not owned; none: nothing is shown).
    TaskConversationInspector(quillmere::WorkspaceModel &model, quillmere::WorkItem task, QWidget *parent = nullptr,
                              quillmere::platform::FileRevealer *revealer = nullptr);

    const quillmere::WorkItem &task() const { return m_task; }
    // The newest run of the task in the snapshot.
    std::optional<quillmere::AgentRun> run() const;

    QPushButton *planButton() const;
    QPushButton *detailsButton() const;
    // The task's full details while their popover shows.
    TaskDetails *detailsPanel() const;
    // Puts the details popover away, its edits handed over first; false
    // when none showed.
    bool closeDetails();
    TaskRunConnectionControls *accessControls() const;
    // The texts of the plan, criteria and run blocks as shown, one per line.
    QStringList planTexts() const;
    QString criteriaText() const;
    QStringList runTexts() const;
    quillmere::task::inspector::RecoveryFlow &recovery() const;
    // The git actions while the run has a workspace of its own and rests.
    quillmere::task::TaskGitActions *gitActions() const;
    // The recovery sheet while it shows.
    PanelSheet *recoverySheet() const;

private:
    void follow();
    void rebuild();

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkItem m_task;
    quillmere::task::InspectorPlanSection *m_plan;
    quillmere::task::InspectorCriteriaSection *m_criteria;
    quillmere::task::InspectorRunSection *m_run;
    quillmere::task::InspectorDetailsSection *m_details;
    struct Shown
    {
        quillmere::WorkItem task;
        std::optional<quillmere::AgentRun> run;
        bool ready = false;
    };
    std::optional<Shown> m_shown;
};

} // namespace quillmere::task
