#pragma once

#include "service/records/TaskWork.h"
#include "service/records/WorkItem.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The git actions of a task's workspace: commit what is staged, push the
// task branch, draft a pull request. Each is a preview the service computes,
// reviewed in a sheet, then a confirmation that presents the preview's
// fingerprint under a request id made when the preview arrived. A retry of
// a failed confirmation sends that id again, so a confirmation the service
// may already have carried out is never carried out twice; a new preview
// brings a new id.
//
// One busy flag serves all three: while a request is under way no other
// starts. Replies land even after their sheet has closed (a late receipt
// still sets the status), but never after the flow is gone.
class GitActionsFlow : public QObject
{
    Q_OBJECT

public:
    GitActionsFlow(WorkspaceModel &model, WorkItem task, QObject *parent = nullptr);

    // A newer copy of the same task: the next request carries its revision.
    void setTask(WorkItem task) { m_task = std::move(task); }
    const WorkItem &task() const { return m_task; }

    void reviewCommit();
    void reviewPush();
    void reviewPull();
    // The sheets' confirmations; each does nothing while busy or without a
    // preview.
    void applyCommit();
    void applyPush();
    void applyPull();
    // Any closing of a sheet: Cancel, Close, Escape, or the sheet going.
    void closeCommit();
    void closePush();
    void closePull();

    // The texts the sheets edit, kept exactly as typed.
    void setCommitMessage(const QString &message);
    void setTitle(const QString &title);
    void setDescription(const QString &description);

    const std::optional<CommitPreview> &commitPreview() const { return m_commitPreview; }
    const std::string &commitRequestID() const { return m_commitRequestID; }
    const QString &commitMessage() const { return m_commitMessage; }
    const std::optional<PushPreview> &pushPreview() const { return m_pushPreview; }
    const std::string &pushRequestID() const { return m_pushRequestID; }
    const std::optional<PullPreview> &pullPreview() const { return m_pullPreview; }
    const std::optional<PullReceipt> &pullReceipt() const { return m_pullReceipt; }
    const std::string &pullRequestID() const { return m_pullRequestID; }
    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }
    // The outcome under the panel's buttons.
    const std::optional<QString> &status() const { return m_status; }
    // The failure of the last confirmation, shown in the open sheet.
    const std::optional<QString> &operationError() const { return m_operationError; }
    bool busy() const { return m_busy; }

    bool canCreateCommit() const;
    bool canPush() const;
    bool canCreatePull() const;

signals:
    // Any state but the edited texts changed.
    void changed();
    // The texts the sheets edit changed: only what they enable follows.
    void textsChanged();

private:
    template <class Request, class Done> void review(Request request, Done done);
    template <class Request, class Done> void confirm(Request request, Done done);
    void finish();

    WorkspaceModel &m_model;
    WorkItem m_task;
    std::optional<CommitPreview> m_commitPreview;
    std::string m_commitRequestID;
    QString m_commitMessage;
    std::optional<QString> m_status;
    std::optional<QString> m_operationError;
    bool m_busy = false;
    std::optional<PushPreview> m_pushPreview;
    std::string m_pushRequestID;
    std::optional<PullPreview> m_pullPreview;
    std::optional<PullReceipt> m_pullReceipt;
    std::string m_pullRequestID;
    QString m_title;
    QString m_description;
};

} // namespace quillmere::task
