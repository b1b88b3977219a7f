#include "model/WorkspaceModel.h"

#include <QSettings>

namespace quillmere {

namespace {
const QString kWelcomeCompletedKey = QStringLiteral("Quillmere.welcomeCompleted");
const QString kConnectionIntroductionKey = QStringLiteral("HasSeenConnectionIntroduction");
} // namespace

void WorkspaceModel::storeConversationDraft(const std::string &taskId, std::string text, FailureCallback onFailure)
{
    m_pendingDrafts[taskId] = PendingDraft{.text = std::move(text), .id = pairwell::Uuid::generate()};
    flushConversationDraft(taskId, std::move(onFailure));
}

std::optional<std::string> WorkspaceModel::pendingConversationDraft(const std::string &taskId) const
{
    const auto it = m_pendingDrafts.find(taskId);
    return it == m_pendingDrafts.end() ? std::nullopt : std::optional(it->second.text);
}

void WorkspaceModel::flushConversationDraft(const std::string &taskId, FailureCallback onFailure)
{
    if (!m_service->isReady() || !m_pendingDrafts.contains(taskId))
        return;
    sendDraft(taskId, std::move(onFailure));
}

// Several saves of one task can be in flight; each reply is matched to the
// version it carried, so an older reply never clears a newer text.
void WorkspaceModel::sendDraft(const std::string &taskId, FailureCallback onFailure)
{
    const PendingDraft draft = m_pendingDrafts.at(taskId);
    QPointer<WorkspaceModel> self(this);
    enqueue(ops::saveTaskDraft(taskId, draft.text),
            [self, taskId, version = draft.id, onFailure = std::move(onFailure)](ServiceResult result) {
                if (!self)
                    return;
                const auto it = self->m_pendingDrafts.find(taskId);
                if (it == self->m_pendingDrafts.end() || it->second.id != version)
                    return;
                if (!result.error) {
                    self->m_pendingDrafts.erase(it);
                    return;
                }
                try {
                    std::rethrow_exception(result.error);
                } catch (const ServiceFailure &failure) {
                    if (failure.code == ServiceFailure::kClosedCode)
                        return;
                } catch (...) {
                }
                if (onFailure)
                    onFailure(result.error);
            });
}

void WorkspaceModel::clearAcceptedConversationDraft(const std::string &taskId, const std::string &text)
{
    const auto it = m_pendingDrafts.find(taskId);
    if (it != m_pendingDrafts.end() && QString::fromStdString(it->second.text).trimmed().toStdString() == text)
        m_pendingDrafts.erase(it);
}

void WorkspaceModel::offerOnboarding()
{
    if (!m_defaults || m_defaults->value(kWelcomeCompletedKey, false).toBool()
        || m_defaults->value(kConnectionIntroductionKey, false).toBool())
        return;
    setOnboardingActive(true);
}

void WorkspaceModel::finishOnboarding()
{
    if (m_defaults)
        m_defaults->setValue(kWelcomeCompletedKey, true);
    setOnboardingActive(false);
}

void WorkspaceModel::replayOnboarding()
{
    if (!m_sheet) {
        setOnboardingActive(true);
        return;
    }
    m_replayAfterSettings = true;
    setSheet(std::nullopt);
}

void WorkspaceModel::sheetDismissed()
{
    if (!m_replayAfterSettings)
        return;
    m_replayAfterSettings = false;
    setOnboardingActive(true);
}

} // namespace quillmere
