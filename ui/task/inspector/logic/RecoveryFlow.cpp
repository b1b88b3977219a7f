#include "ui/task/inspector/logic/RecoveryFlow.h"

#include "service/ServiceFailure.h"
#include "service/ops/OperationRequest.h"

namespace quillmere::task::inspector {

RecoveryFlow::RecoveryFlow(Preview preview, Confirm confirm, NewId newId, QObject *parent)
    : QObject(parent), m_previewCall(std::move(preview)), m_confirmCall(std::move(confirm)),
      m_newId(newId ? std::move(newId) : NewId(ops::newRequestId))
{
}

void RecoveryFlow::review()
{
    m_message.reset();
    emit changed();
    runPreview(QPointer<RecoveryFlow>(this), m_previewCall);
}

QCoro::Task<> RecoveryFlow::runPreview(QPointer<RecoveryFlow> self, Preview preview)
{
    std::optional<RecoveryPreview> reply;
    std::optional<QString> failure;
    try {
        reply = co_await preview();
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    // Previews are not serialised: the last to arrive sets the sheet.
    if (reply) {
        self->m_requestID = reply->pendingRequestID ? *reply->pendingRequestID : self->m_newId();
        self->m_preview = std::move(reply);
        self->m_failed = false;
    } else {
        self->m_message = std::move(failure);
    }
    emit self->changed();
}

void RecoveryFlow::confirm()
{
    if (!m_requestID || !m_preview || m_recovering)
        return;
    m_recovering = true;
    m_failed = false;
    m_message.reset();
    emit changed();
    runConfirm(QPointer<RecoveryFlow>(this), m_confirmCall, m_preview->fingerprint, *m_requestID);
}

QCoro::Task<> RecoveryFlow::runConfirm(QPointer<RecoveryFlow> self, Confirm confirm, std::string fingerprint,
                                       std::string requestID)
{
    std::optional<QString> failure;
    try {
        co_await confirm(std::move(fingerprint), std::move(requestID));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    self->m_recovering = false;
    if (failure) {
        // The preview and the request id stay: pressing again sends both unchanged.
        self->m_message = std::move(failure);
        self->m_failed = true;
    } else {
        self->m_preview.reset();
        self->m_message = QStringLiteral("Task files recovered. The safety checkpoint is saved.");
    }
    emit self->changed();
}

void RecoveryFlow::close()
{
    m_preview.reset();
    m_failed = false;
    emit changed();
}

QString RecoveryFlow::confirmTitle() const
{
    return m_preview && m_preview->pendingRequestID ? QStringLiteral("Continue recovery")
                                                    : QStringLiteral("Recover files");
}

bool RecoveryFlow::canConfirm() const
{
    return m_preview && !m_recovering && (!m_preview->changes.empty() || m_preview->changesStagedFiles);
}

std::vector<std::pair<QString, QString>> RecoveryFlow::rows() const
{
    std::vector<std::pair<QString, QString>> rows;
    if (!m_preview)
        return rows;
    if (m_preview->changesStagedFiles)
        rows.emplace_back(QStringLiteral("Restore staged changes"), QString());
    for (const auto &change : m_preview->changes)
        rows.emplace_back(change.action == "remove" ? QStringLiteral("Remove") : QStringLiteral("Restore"),
                          QString::fromStdString(change.path));
    return rows;
}

std::optional<QString> RecoveryFlow::emptyText() const
{
    if (m_preview && m_preview->changes.empty() && !m_preview->changesStagedFiles)
        return QStringLiteral("The workspace already matches this checkpoint.");
    return std::nullopt;
}

} // namespace quillmere::task::inspector

#include "moc_RecoveryFlow.cpp"
