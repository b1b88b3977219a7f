#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "ui/task/pane/logic/TaskScreenSettings.h"
#include "ui/task/pane/logic/WorkPaneRules.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QAbstractButton;
class QPushButton;
class QSplitter;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

class TaskLogsView;

// What the pane's owner supplies for the tabs whose views live elsewhere.
// Each call makes a new widget, which the pane owns and deletes. `details`
// and `preview` are required.
struct TaskWorkPaneContent
{
    // The Details tab: the task's inspector.
    std::function<QWidget *(const WorkItem &task)> details;
    // The Preview tab, with the address the run reports, and the address
    // again when a newer snapshot changes it.
    std::function<QWidget *(const WorkItem &task, const std::optional<std::string> &reported)> preview;
    std::function<void(QWidget *preview, const std::optional<std::string> &reported)> reportPreview;
    // The Ask tab.
    std::function<QWidget *()> ask;
};

// The work pane beside a task's conversation: a row of tab buttons, the
// layout button of the Preview tab, the hide button, and the bound tab's
// content. It keeps nothing of its own: the tab, the docked layout and
// whether it shows belong to its owner, who hears of each press.
class TaskWorkPane : public QWidget
{
    Q_OBJECT

public:
    TaskWorkPane(WorkspaceModel &model, TaskWorkPaneContent content, QWidget *parent = nullptr);
    ~TaskWorkPane() override;

    // What the owner shows; no task leaves the pane without content. The
    // content is built anew whenever its identity changes (another tab,
    // task or layout), and only then.
    void present(const std::optional<WorkItem> &task, TaskWorkTab tab, bool docksLogs);

    // The content widget (in the docked layout, the split view).
    QWidget *content() const { return m_content; }
    // The docked logs, apart from the Logs tab's; none in other layouts.
    TaskLogsView *dockedLogs() const;
    QAbstractButton *tabButton(TaskWorkTab tab) const;
    QAbstractButton *layoutButton() const;
    QAbstractButton *hideButton() const;

signals:
    void tabChosen(TaskWorkTab tab);
    void docksLogsChosen(bool docksLogs);
    void closeRequested();

private:
    void followSnapshot();
    void rebuildContent();
    void discardContent();
    void updateHeader();

    WorkspaceModel &m_model;
    TaskWorkPaneContent m_make;
    std::optional<WorkItem> m_task;
    TaskWorkTab m_tab = TaskWorkTab::details;
    bool m_docksLogs = false;
    std::optional<PaneContent> m_shown;
    std::optional<AgentRun> m_run;

    std::map<TaskWorkTab, QPushButton *> m_tabButtons;
    QPushButton *m_layout;
    QAbstractButton *m_hide;
    QVBoxLayout *m_contentSlot;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_preview;
    QPointer<TaskLogsView> m_dockedLogs;
};

} // namespace quillmere::task
