#pragma once

#include "service/records/WorkItem.h"
#include "ui/conversation/logic/TaskScreenSettings.h"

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
class QTabBar;
class QVBoxLayout;

namespace quillmere {

namespace platform {
class FileRevealer;
class TaskEditor;
}
class TaskConversationView;
class WorkspaceModel;

// The work pane beside the thread: five titled tabs and a close action. The
// tabs' own content comes with the work pane's issue.
class TaskWorkPane : public QWidget
{
    Q_OBJECT

public:
    explicit TaskWorkPane(QWidget *parent = nullptr);
    void setTab(TaskWorkTab tab);
    QTabBar *tabs() const { return m_tabs; }
    // The Details tab's content, placed by the window (the task details
    // panel); the pane does not own it.
    void setDetails(QWidget *details);

signals:
    void tabChosen(TaskWorkTab tab);
    void closeRequested();

private:
    QTabBar *m_tabs;
    QLabel *m_content;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_details;
    TaskWorkTab m_tab = TaskWorkTab::details;
    bool m_settingTab = false;
};

// The task screen: the project's task list, the open task's thread and the
// work pane. Its shortcuts act only while it is shown.
class TaskConversationWorkspace : public QWidget
{
    Q_OBJECT

public:
    // `settings` may be null (a profile without user settings).
    TaskConversationWorkspace(WorkspaceModel &model, QSettings *settings, QWidget *parent = nullptr);
    ~TaskConversationWorkspace() override;

    // The open task; another task, or the same after the service reset the
    // conversations, builds a fresh thread.
    void showTask(const WorkItem &task);
    TaskConversationView *thread() const { return m_thread; }
    TaskWorkPane *workPane() const { return m_pane; }
    QWidget *taskList() const { return m_list; }
    const TaskScreenSettings &settings() const { return m_settings; }
    void shortcut(TaskWorkTab tab);
    // Escape: an open confirmation first, then leaving the task.
    bool escape();
    // The editor launcher of the footer.
    void setEditor(std::function<void(const QString &)> open, std::function<QString()> name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildShortcuts();
    void rebuildThread();
    void updateList();
    void updateLayout();
    void setSettings(TaskScreenSettings settings);
    void leave();

    WorkspaceModel &m_model;
    QSettings *m_settingsStore;
    TaskScreenSettings m_settings;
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
    TaskWorkPane *m_pane;
    QShortcut *m_ask = nullptr;
    std::unique_ptr<platform::FileRevealer> m_revealer;
    std::unique_ptr<platform::TaskEditor> m_editor;
    std::function<void(const QString &)> m_openFolder;
    std::function<QString()> m_editorName;
};

} // namespace quillmere
