#include "model/ConversationDrafts.h"

#include "pairwell/text/Unicode.h"
#include "service/Service.h"
#include "service/ops/Operations.h"

#include <QPointer>

namespace quillmere {

ConversationDrafts::ConversationDrafts(Service &service, QObject *parent) : QObject(parent), m_service(service) {}

void ConversationDrafts::setSubmissions(std::map<std::string, TaskConversationSubmission> submissions)
{
    m_submissions = std::move(submissions);
    emit submissionsChanged();
}

void ConversationDrafts::setSubmission(const std::string &taskId, std::optional<TaskConversationSubmission> entry)
{
    if (entry)
        m_submissions[taskId] = std::move(*entry);
    else
        m_submissions.erase(taskId);
    emit submissionsChanged();
}

void ConversationDrafts::store(const std::string &taskId, std::string text, FailureCallback onFailure)
{
    m_lastStored[taskId] = text;
    m_drafts[taskId] = PendingDraft{.text = std::move(text), .id = pairwell::Uuid::generate()};
    flush(taskId, std::move(onFailure));
}

std::optional<std::string> ConversationDrafts::pending(const std::string &taskId) const
{
    const auto it = m_drafts.find(taskId);
    return it == m_drafts.end() ? std::nullopt : std::optional(it->second.text);
}

void ConversationDrafts::flush(const std::string &taskId, FailureCallback onFailure)
{
    if (!m_service.isReady() || !m_drafts.contains(taskId))
        return;
    send(taskId, std::move(onFailure));
}

void ConversationDrafts::flushAll()
{
    std::vector<std::string> ids;
    for (const auto &[taskId, draft] : m_drafts)
        ids.push_back(taskId);
    // A reply may run inside send() and change the drafts.
    for (const std::string &taskId : ids) {
        if (!m_submissions.contains(taskId))
            flush(taskId);
    }
}

// Several saves of one task can be in flight; each reply is matched to the
// version it carried, so an older reply never clears a newer text.
void ConversationDrafts::send(const std::string &taskId, FailureCallback onFailure)
{
    const PendingDraft draft = m_drafts.at(taskId);
    const ops::Enqueue request = ops::saveTaskDraft(taskId, draft.text);
    QPointer<ConversationDrafts> self(this);
    m_service.enqueue(
        std::string(request.name), request.input,
        [self, taskId, version = draft.id, onFailure = std::move(onFailure)](ServiceResult result) {
            if (!self)
                return;
            const auto it = self->m_drafts.find(taskId);
            if (it == self->m_drafts.end() || it->second.id != version)
                return;
            if (!result.error) {
                self->m_drafts.erase(it);
                return;
            }
            try {
                std::rethrow_exception(result.error);
            } catch (const ServiceFailure &failure) {
                // Sent again when the service is ready.
                if (failure.code == error_code::serviceClosed)
                    return;
            } catch (...) {
            }
            if (onFailure)
                onFailure(result.error);
        },
        ops::timeoutFor(request.name));
}

// The service keeps the draft it was last given, whether the message made of
// it went or not: unless a newer text was written since, the draft goes for
// good, or the next launch (or a backup made now) brings the sent message
// back, ready to be sent twice.
void ConversationDrafts::clearAccepted(const std::string &taskId, const std::string &text)
{
    const auto last = m_lastStored.find(taskId);
    if (last != m_lastStored.end() && pairwell::unicode::trimmed(last->second) != text)
        return;
    store(taskId, {});
}

void ConversationDrafts::reset()
{
    setSubmissions({});
    m_drafts.clear();
    m_lastStored.clear();
    emit conversationsReset();
}

} // namespace quillmere

#include "moc_ConversationDrafts.cpp"
