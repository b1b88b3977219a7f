#pragma once

#include "model/AssistantAnswer.h"

#include <QWidget>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::assistant {

// The page `assistant`: the chat with the on-device task assistant, and the
// changes it plans, each checked against the workspace, listed with what it
// will do; the ticked ones apply on Confirm. Everything the model wrote is
// shown as plain text.
class TaskAssistantView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskAssistantView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QLineEdit *requestField() const { return m_request; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *stopButton() const { return m_stop; }
    QListWidget *transcript() const { return m_transcript; }
    QListWidget *actionList() const { return m_actions; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString unavailableText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshAvailability();
    void send();
    void confirm();
    void clearHistory();

    quillmere::WorkspaceModel &m_model;
    theme::RoleLabel *m_unavailable;
    QListWidget *m_transcript;
    QLineEdit *m_request;
    QPushButton *m_send;
    QPushButton *m_stop;
    QPushButton *m_clear;
    QWidget *m_proposalBox;
    QListWidget *m_actions;
    QPushButton *m_confirm;
    QPushButton *m_discard;
    QTimer *m_availability;
    std::vector<CheckedAction> m_shown;
};

} // namespace quillmere::assistant
