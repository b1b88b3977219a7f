#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "service/records/AgentRun.h"
#include "service/records/Conversation.h"
#include "service/records/WorkItem.h"
#include "ui/task/sheets/logic/HandoffRules.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::task {
class HandoffExcerpt;
} // namespace quillmere::task

namespace quillmere::theme {
class IconButton;
template <class T> class BoardDropdown;
} // namespace quillmere::theme

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// "New conversation for this task": hands the task over to another agent
// with a message and up to four excerpts of earlier replies.
class TaskProviderHandoff : public QWidget
{
    Q_OBJECT

public:
    struct Review
    {
        quillmere::WorkItem task;
        quillmere::AgentRun source;     // the run handed over
        std::string folder;             // the working folder of the agent options
        std::vector<quillmere::Agent> providers; // never empty, never the source's agent
        std::vector<pairwell::AgentModelChoice> models; // of every agent; the sheet offers the chosen one's
        std::vector<quillmere::ConversationEvent> replies; // newest first, at most 16
    };

    // `submitted` after the service accepted the hand-off; `close` puts the sheet away.
    TaskProviderHandoff(quillmere::WorkspaceModel &model, Review review, std::function<void()> submitted,
                        std::function<void()> close, QWidget *parent = nullptr);

    // The model's choice is its id; empty: the agent's default.
    theme::BoardDropdown<quillmere::Agent> *agentChoice() const { return m_agent; }
    theme::BoardDropdown<std::string> *modelChoice() const { return m_model; }
    QPlainTextEdit *messageField() const { return m_message; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *cancelButton() const { return m_cancel; }
    QAbstractButton *taskDetailsToggle() const { return m_detailsToggle; }
    // One of each per offered reply, newest first.
    QList<QAbstractButton *> replyToggles() const;
    QList<QLabel *> excerpts() const;
    QList<theme::IconButton *> expandButtons() const;
    QString countText() const;
    QString statusText() const;
    QString errorText() const;
    bool sending() const { return m_sending; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Reply
    {
        quillmere::ConversationEvent event;
        QString excerpt;
    };
    // What the sheet shows of one reply.
    struct ReplyRow
    {
        QAbstractButton *toggle;
        HandoffExcerpt *excerpt;
        theme::IconButton *expand;
    };
    quillmere::Agent provider() const;
    std::optional<std::string> selectedModel() const;
    QString trimmedMessage() const;
    bool hasInput() const;
    QWidget *buildTaskDetails();
    void addReplyRow(const Reply &reply, QVBoxLayout *body);
    void fillModels();
    QString modelTitle(const std::string &id) const;
    void refresh();
    void submit();

    quillmere::WorkspaceModel &m_workspace;
    Review m_review;
    std::function<void()> m_submitted;
    std::function<void()> m_close;
    std::vector<Reply> m_replies;
    HandoffSelection m_selection;
    HandoffAttempts m_attempts;
    std::optional<std::string> m_expanded; // the one reply shown whole
    bool m_sending = false;
    std::optional<QString> m_error;

    theme::BoardDropdown<quillmere::Agent> *m_agent;
    theme::BoardDropdown<std::string> *m_model;
    QLabel *m_count;
    QAbstractButton *m_detailsToggle = nullptr;
    QWidget *m_taskFields = nullptr;
    std::vector<ReplyRow> m_rows;
    QPlainTextEdit *m_message;
    theme::RoleLabel *m_status;
    theme::RoleLabel *m_errorLine;
    QPushButton *m_cancel;
    QPushButton *m_start;
    QWidget *m_body;
};

} // namespace quillmere::task
