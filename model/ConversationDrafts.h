#pragma once

#include "model/ModelRecords.h"

#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quillmere {

class Service;

// The task conversations' composer drafts not yet saved by the service, and
// the message in flight per task. When the service resets the conversations
// both go, and every open thread starts afresh.
class ConversationDrafts : public QObject
{
    Q_OBJECT

public:
    using FailureCallback = std::function<void(const std::exception_ptr &)>;

    explicit ConversationDrafts(Service &service, QObject *parent = nullptr);

    const std::map<std::string, TaskConversationSubmission> &submissions() const { return m_submissions; }
    // Views that send a conversation message keep its entry here.
    void setSubmission(const std::string &taskId, std::optional<TaskConversationSubmission> entry);
    void setSubmissions(std::map<std::string, TaskConversationSubmission> submissions);

    // Keeps the text and saves it now if the service is ready; a failure
    // other than the service being gone reaches `onFailure`.
    void store(const std::string &taskId, std::string text, FailureCallback onFailure = {});
    std::optional<std::string> pending(const std::string &taskId) const;
    void flush(const std::string &taskId, FailureCallback onFailure = {});
    // Sends again every draft whose task has no message in flight.
    void flushAll();
    // The service took the message made of this (trimmed) text: the stored
    // draft is emptied unless a newer text was stored since.
    void clearAccepted(const std::string &taskId, const std::string &text);
    // The service reset the conversations: drafts and messages in flight go.
    void reset();

signals:
    void submissionsChanged();
    // Every conversation was reset: an open thread is built again.
    void conversationsReset();

private:
    void send(const std::string &taskId, FailureCallback onFailure);

    Service &m_service;
    std::map<std::string, TaskConversationSubmission> m_submissions;
    std::map<std::string, PendingDraft> m_drafts;
    std::map<std::string, std::string> m_lastStored; // by task, the text last handed to `store`
};

} // namespace quillmere
