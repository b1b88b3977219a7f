#pragma once

#include "service/records/WorkItem.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {
class RunDetails;
class TaskEditFields;
class TaskComments;
class DesktopTaskFiles;
class PanelSheet;
} // namespace quillmere::task

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::details {
class TaskEditSession;
} // namespace quillmere::task::details

namespace quillmere::task {

class DraftTimer;

// The plan editor for `task` on its own sheet over `parent`: a stored
// "planDraft.<taskId>" draft is offered again, and a save goes through
// "set_task_plan" with the plan it started from. `context` is what the
// editor's proofreading reads about the task.
void presentPlanSheet(quillmere::WorkspaceModel &model, const quillmere::WorkItem &task, std::string context,
                      QWidget *parent, const QString &objectName);

// The panel that edits one task: its fields with their autosave, its plan,
// its files, the state of its edits, its agent run, a forced completion,
// its history, its activity, its revision requests and the move to Trash.
// The host makes one per task and hands it each newer copy of the task.
class TaskDetails : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 346;
    static constexpr std::chrono::milliseconds kCopiedFor{2000};

    // Timers: the autosave's and the "Copied" reset's; tests pass their own.
    struct Timers
    {
        quillmere::task::DraftTimer *autosave = nullptr;
        quillmere::task::DraftTimer *copied = nullptr;
    };

    TaskDetails(quillmere::WorkspaceModel &model, quillmere::WorkItem item, QWidget *parent = nullptr);
    TaskDetails(quillmere::WorkspaceModel &model, quillmere::WorkItem item, Timers timers, QWidget *parent = nullptr);
    ~TaskDetails() override;

    void setItem(quillmere::WorkItem item);
    details::TaskEditSession &editor() const { return *m_editor; }
    TaskEditFields *fields() const { return m_fields; }
    RunDetails *runDetails() const { return m_run; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *planButton() const { return m_plan; }
    QPushButton *saveNowButton() const { return m_saveNow; }
    QPushButton *useSavedButton() const { return m_useSaved; }
    QPushButton *keepMineButton() const { return m_keepMine; }
    QPushButton *forceCompleteButton() const { return m_forceComplete; }
    QPushButton *historyButton() const { return m_history; }
    QPushButton *trashButton() const { return m_trash; }
    QLabel *errorLine() const { return m_error; }
    QLabel *savedLabel() const { return m_saved; }
    void setCommentDirty(bool dirty);
    TaskComments *comments() const { return m_comments; }
    DesktopTaskFiles *files() const { return m_files; }

    void copyTaskId();
    void closePanel();
    void openPlan();
    void openHistory();
    void confirmForceComplete();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildPlanSection();
    QWidget *buildSaveRow();
    void refresh();
    void refreshRun();

    quillmere::WorkspaceModel &m_model;
    std::unique_ptr<details::TaskEditSession> m_editor;
    quillmere::task::DraftTimer *m_copiedTimer;
    bool m_copied = false;
    TaskEditFields *m_fields = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_plan = nullptr;
    theme::RoleLabel *m_planCaption = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_savedRow = nullptr;
    QLabel *m_saved = nullptr;
    QPushButton *m_saveNow = nullptr;
    QPushButton *m_saving = nullptr;
    QPushButton *m_useSaved = nullptr;
    QPushButton *m_keepMine = nullptr;
    QVBoxLayout *m_runSlot = nullptr;
    RunDetails *m_run = nullptr;
    QPushButton *m_forceComplete = nullptr;
    QPushButton *m_history = nullptr;
    TaskComments *m_comments = nullptr;
    DesktopTaskFiles *m_files = nullptr;
    QPushButton *m_trash = nullptr;
};

} // namespace quillmere::task
