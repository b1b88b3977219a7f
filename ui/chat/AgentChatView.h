#pragma once

#include "model/AgentChat.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <vector>

namespace quillmere {
class WorkspaceModel;
}

class QLabel;
class QPushButton;

namespace quillmere::theme {
class AgentThinkingText;
class ChatTranscript;
}

namespace quillmere::chat {

// The message field: Return sends, Shift+Return starts a new line.
class ChatMessageField : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The workspace-wide agent chat: the transcript of the model's agent chat, a
// thinking row while it works, the message field, Stop and "Clear history".
// Stand-alone it is the sheet "Ask my agent"; embedded it fills the work
// pane's Ask tab without that title.
class AgentChatView : public QWidget
{
    Q_OBJECT

public:
    explicit AgentChatView(WorkspaceModel &model, bool embedded = false, QWidget *parent = nullptr);

    ChatMessageField *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *clearButton() const { return m_clear; }
    QLabel *unavailableNotice() const { return m_unavailable; }
    // The transcript's rows, oldest first, one per entry.
    const std::vector<QWidget *> &rows() const;
    theme::ChatTranscript *transcript() const { return m_transcript; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void entriesChanged();
    void followBusy();
    void send();
    void clearHistory();

    WorkspaceModel &m_model;
    bool m_embedded = false;
    theme::ChatTranscript *m_transcript = nullptr;
    QLabel *m_unavailable = nullptr;
    theme::AgentThinkingText *m_thinking = nullptr;
    ChatMessageField *m_field = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace quillmere::chat
