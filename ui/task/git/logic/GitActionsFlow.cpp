#include "ui/task/git/logic/GitActionsFlow.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/task/git/logic/GitRules.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace quillmere::task {

namespace {

// The one road of every git request: the reply or the failure's sentence
// is handed to the flow while it still exists.
template <class Reply, ops::Road R, class Done, class Failed>
QCoro::Task<> sendThen(QPointer<GitActionsFlow> self, WorkspaceModel *model, ops::Request<Reply, R> request,
                       Done done, Failed failed)
{
    std::optional<Reply> reply;
    QString failure;
    try {
        reply = co_await model->send(std::move(request));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    if (reply)
        done(*self, std::move(*reply));
    else
        failed(*self, failure);
}

} // namespace

GitActionsFlow::GitActionsFlow(WorkspaceModel &model, WorkItem task, QObject *parent)
    : QObject(parent), m_model(model), m_task(std::move(task)), m_commitRequestID(ops::newRequestId()),
      m_pushRequestID(ops::newRequestId()), m_pullRequestID(ops::newRequestId())
{
}

template <class Request, class Done> void GitActionsFlow::review(Request request, Done done)
{
    // No test of busy: the disabled buttons keep a second review from starting.
    m_status.reset();
    m_operationError.reset();
    m_busy = true;
    emit changed();
    sendThen(
        QPointer<GitActionsFlow>(this), &m_model, std::move(request),
        [done](GitActionsFlow &f, typename Request::Reply preview) {
            done(f, std::move(preview));
            f.finish();
        },
        [](GitActionsFlow &f, const QString &failure) {
            f.m_status = failure; // no sheet opens: the sentence shows under the buttons
            f.finish();
        });
}

template <class Request, class Done> void GitActionsFlow::confirm(Request request, Done done)
{
    if (m_busy)
        return;
    m_busy = true;
    m_operationError.reset();
    emit changed();
    sendThen(
        QPointer<GitActionsFlow>(this), &m_model, std::move(request),
        [done](GitActionsFlow &f, typename Request::Reply receipt) {
            done(f, std::move(receipt));
            f.finish();
        },
        [](GitActionsFlow &f, const QString &failure) {
            // The preview and its id stay, and so do the texts: confirming
            // again sends the identical input.
            f.m_operationError = failure;
            f.finish();
        });
}

void GitActionsFlow::finish()
{
    m_busy = false;
    emit changed();
}

void GitActionsFlow::reviewCommit()
{
    review(ops::taskCommitPreview(m_task.id, m_task.revision), [](GitActionsFlow &f, CommitPreview preview) {
        f.m_commitMessage = QString::fromStdString(f.m_task.title);
        f.m_commitRequestID = ops::newRequestId();
        f.m_commitPreview = std::move(preview);
    });
}

void GitActionsFlow::reviewPush()
{
    review(ops::taskPushPreview(m_task.id, m_task.revision), [](GitActionsFlow &f, PushPreview preview) {
        f.m_pushRequestID = ops::newRequestId();
        f.m_pushPreview = std::move(preview);
    });
}

void GitActionsFlow::reviewPull()
{
    review(ops::taskPullPreview(m_task.id, m_task.revision), [](GitActionsFlow &f, PullPreview preview) {
        f.m_pullRequestID = ops::newRequestId();
        f.m_title = QString::fromStdString(f.m_task.title);
        f.m_description.clear();
        f.m_pullReceipt = preview.existing;
        f.m_pullPreview = std::move(preview);
    });
}

void GitActionsFlow::applyCommit()
{
    if (!m_commitPreview)
        return;
    confirm(ops::taskCommitConfirm(m_task.id, m_task.revision, m_commitPreview->fingerprint, m_commitRequestID,
                                   m_commitMessage.toStdString()),
            [](GitActionsFlow &f, CommitReceipt receipt) {
                f.m_commitPreview.reset();
                f.m_status = commitSavedText(receipt);
            });
}

void GitActionsFlow::applyPush()
{
    if (!m_pushPreview)
        return;
    confirm(ops::taskPushConfirm(m_task.id, m_task.revision, m_pushPreview->fingerprint, m_pushRequestID),
            [](GitActionsFlow &f, CommitReceipt receipt) {
                f.m_pushPreview.reset();
                f.m_status = pushConfirmedText(receipt);
            });
}

void GitActionsFlow::applyPull()
{
    if (!m_pullPreview)
        return;
    confirm(ops::taskPullConfirm(m_task.id, m_task.revision, m_pullPreview->fingerprint, m_pullRequestID,
                                 m_title.toStdString(), m_description.toStdString()),
            [](GitActionsFlow &f, PullReceipt receipt) {
                // The sheet stays: its form gives way to the link.
                f.m_status = pullConfirmedText(receipt);
                f.m_pullReceipt = std::move(receipt);
            });
}

void GitActionsFlow::closeCommit()
{
    if (!m_commitPreview)
        return;
    m_commitPreview.reset();
    emit changed();
}

void GitActionsFlow::closePush()
{
    if (!m_pushPreview)
        return;
    m_pushPreview.reset();
    emit changed();
}

void GitActionsFlow::closePull()
{
    if (!m_pullPreview)
        return;
    m_pullPreview.reset();
    emit changed();
}

void GitActionsFlow::setCommitMessage(const QString &message)
{
    if (message == m_commitMessage)
        return;
    m_commitMessage = message;
    emit textsChanged();
}

void GitActionsFlow::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit textsChanged();
}

void GitActionsFlow::setDescription(const QString &description)
{
    if (description == m_description)
        return;
    m_description = description;
    emit textsChanged();
}

bool GitActionsFlow::canCreateCommit() const
{
    return m_commitPreview && task::canCreateCommit(*m_commitPreview, m_commitMessage, m_busy);
}

bool GitActionsFlow::canPush() const
{
    return m_pushPreview && task::canPush(*m_pushPreview, m_busy);
}

bool GitActionsFlow::canCreatePull() const
{
    return m_pullPreview && !m_pullReceipt && task::canCreatePull(m_title, m_description, m_busy);
}

} // namespace quillmere::task

#include "moc_GitActionsFlow.cpp"
