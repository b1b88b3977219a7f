#pragma once

#include "model/AssistantAnswer.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class AgentThinkingText;
class ChatTranscript;
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::assistant {

// The page `assistant`, "Ask Quillmere": the chat with the on-device task
// assistant in the agent chat's transcript, and the changes it plans, each
// checked against the workspace, as rows with a check box each; the ticked
// ones apply on Confirm, and a change the workspace refuses shows why, with
// its box off and disabled. Everything the model wrote is plain text.
class TaskAssistantView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskAssistantView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QLineEdit *requestField() const { return m_request; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *stopButton() const { return m_stop; }
    theme::ChatTranscript *transcript() const { return m_transcript; }
    // One box per planned change, in the proposal's order.
    const std::vector<QCheckBox *> &actionBoxes() const { return m_boxes; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString unavailableText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void showProposal();
    void refreshAvailability();
    void send();
    void confirm();
    void clearHistory();

    quillmere::WorkspaceModel &m_model;
    theme::RoleLabel *m_unavailable;
    theme::ChatTranscript *m_transcript;
    theme::AgentThinkingText *m_thinking;
    QLineEdit *m_request;
    QPushButton *m_send;
    QPushButton *m_stop;
    QPushButton *m_clear;
    QWidget *m_proposalBox;
    QVBoxLayout *m_actions;
    std::vector<QCheckBox *> m_boxes;
    QPushButton *m_confirm;
    QPushButton *m_discard;
    QTimer *m_availability;
    std::vector<CheckedAction> m_shown;
};

} // namespace quillmere::assistant
