#pragma once

#include "service/records/WorkItem.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace quillmere {
class WorkspaceModel;
}

namespace quillmere::platform {
class FileRevealer;
}

namespace quillmere::task {

class DesktopTaskFiles;
class TaskDetails;

// The inspector's files of the task and "Task details", which opens the
// task's full details in a popover inside the window.
class InspectorDetailsSection : public QWidget
{
    Q_OBJECT

public:
    // The files' previews show a file in Files through `revealer` (not
    // owned; none: nothing is shown).
    InspectorDetailsSection(WorkspaceModel &model, WorkItem task, platform::FileRevealer *revealer,
                            QWidget *parent = nullptr);
    ~InspectorDetailsSection() override;

    // The task's newer copy, handed to the details while they show.
    void setTask(const WorkItem &task);
    QPushButton *button() const { return m_button; }
    // The task's full details while their popover shows.
    TaskDetails *detailsPanel() const;
    // Puts the popover away, its edits handed over first; false when none
    // showed.
    bool closeDetails();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void openDetails();

    WorkspaceModel &m_model;
    WorkItem m_task;
    platform::FileRevealer *m_revealer;
    DesktopTaskFiles *m_files;
    QPushButton *m_button;
    QPointer<QWidget> m_popover;
    QPointer<TaskDetails> m_panel;
};

} // namespace quillmere::task
