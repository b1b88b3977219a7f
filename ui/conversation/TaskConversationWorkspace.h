#pragma once

#include "service/records/WorkItem.h"
#include "ui/conversation/ComposerDevices.h"
#include "ui/task/pane/logic/TaskScreenSettings.h"
#include "ui/task/pane/TaskWorkPane.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QSettings;
class QShortcut;
class QVBoxLayout;

namespace quillmere::platform {
class FileRevealer;
class TaskEditor;
} // namespace quillmere::platform

namespace quillmere::conversation {
class TaskConversationView;
} // namespace quillmere::conversation

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::conversation {

// The task screen: the project's task list, the open task's thread and the
// work pane. Its shortcuts act only while it is shown.
class TaskConversationWorkspace : public QWidget
{
    Q_OBJECT

public:
    // `settings` may be null (a profile without user settings). The
    // thread's composer sheets listen and look through `devices`. The work
    // pane's Details, Preview and Ask tabs show what `paneContent` makes.
    TaskConversationWorkspace(WorkspaceModel &model, QSettings *settings, ComposerDevices devices,
                              task::TaskWorkPaneContent paneContent, QWidget *parent = nullptr);
    ~TaskConversationWorkspace() override;

    // The open task; another task, or the same after the service reset the
    // conversations, builds a fresh thread.
    void showTask(const WorkItem &task);
    // No task shows (the window shows a page): the pane lets its content go.
    void closeTask();
    TaskConversationView *thread() const { return m_thread; }
    task::TaskWorkPane *workPane() const { return m_pane; }
    QWidget *taskList() const { return m_list; }
    const task::TaskScreenSettings &settings() const { return m_settings; }
    void shortcut(task::TaskWorkTab tab);
    // Escape: an open confirmation first, then leaving the task.
    bool escape();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildShortcuts();
    void rebuildThread();
    void updateList();
    void updateLayout();
    void setSettings(task::TaskScreenSettings settings);
    void leave();

    WorkspaceModel &m_model;
    QSettings *m_settingsStore;
    ComposerDevices m_devices;
    task::TaskScreenSettings m_settings;
    std::optional<WorkItem> m_task;
    std::string m_threadTaskId; // the task the thread was built for; none after a reset
    QWidget *m_list;
    QLabel *m_project;
    QPushButton *m_newTask;
    QVBoxLayout *m_groups;
    QWidget *m_listLine;
    QWidget *m_threadHost;
    QVBoxLayout *m_threadLayout;
    TaskConversationView *m_thread = nullptr;
    QWidget *m_paneLine;
    task::TaskWorkPane *m_pane;
    QShortcut *m_ask = nullptr;
    std::unique_ptr<platform::TaskEditor> m_editor;
};

} // namespace quillmere::conversation
