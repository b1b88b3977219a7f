#pragma once

#include "service/records/WorkItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

class GitActionsFlow;
class GitSheet;
class CommitSheet;
class PushSheet;
class PullSheet;

// The inspector's git actions for one task: "Commit staged files…", "Push
// task branch…" and "Draft pull request…", the outcome under them, and the
// sheet of each preview over the window. Its state lives as long as the
// panel, which the inspector keeps for as long as it shows the same task.
class TaskGitActions : public QWidget
{
    Q_OBJECT

public:
    TaskGitActions(WorkspaceModel &model, WorkItem task, QWidget *parent = nullptr);
    ~TaskGitActions() override;

    // A newer copy of the same task.
    void setTask(WorkItem task);
    const WorkItem &task() const;

    GitActionsFlow &flow() const { return *m_flow; }
    QPushButton *commitButton() const { return m_commit; }
    QPushButton *pushButton() const { return m_push; }
    QPushButton *pullButton() const { return m_pull; }
    // None while no outcome shows.
    std::optional<QString> statusText() const;
    CommitSheet *commitSheet() const;
    PushSheet *pushSheet() const;
    PullSheet *pullSheet() const;

private:
    void follow();
    enum class Kind { commit, push, pull };
    template <class Sheet, class Preview> void present(Kind kind, const std::optional<Preview> &preview);
    QPointer<GitSheet> &sheetOf(Kind kind);
    void closed(Kind kind, const GitSheet *sheet);

    WorkspaceModel &m_model;
    GitActionsFlow *m_flow;
    QPushButton *m_commit;
    QPushButton *m_push;
    QPushButton *m_pull;
    theme::RoleLabel *m_status;
    QPointer<GitSheet> m_commitSheet;
    QPointer<GitSheet> m_pushSheet;
    QPointer<GitSheet> m_pullSheet;
};

} // namespace quillmere::task
