#pragma once

#include "platform/session/LoginSession.h"
#include "ui/task/tools/logic/ComposerSpeechCapture.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {

// "Dictate message": speech on this computer into an editor the user can
// correct, then into the conversation draft. Closing, by any means, resets
// the capture; so does the login session given (the application's) becoming
// inactive.
class TaskComposerDictation : public QWidget
{
    Q_OBJECT

public:
    // `availableLength`: room left in the draft after the separator `insert`
    // adds; `insert` takes the trimmed text; `close` puts the sheet away.
    TaskComposerDictation(quillmere::platform::SpeechRecognition &speech, qsizetype availableLength,
                          std::function<void(const QString &)> insert, std::function<void()> close,
                          QWidget *parent = nullptr, std::unique_ptr<quillmere::task::DraftTimer> deadline = {},
                          quillmere::platform::LoginSession *session = nullptr);
    ~TaskComposerDictation() override;

    tools::ComposerSpeechCapture &capture() { return *m_capture; }
    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *insertButton() const { return m_insert; }
    QString statusText() const;
    QString phaseText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    tools::ComposerSpeechCapture *m_capture;
    qsizetype m_available;
    std::function<void(const QString &)> m_insertText;
    std::function<void()> m_close;
    QPlainTextEdit *m_editor;
    theme::RoleLabel *m_status;
    QPushButton *m_start;
    QPushButton *m_stop;
    QLabel *m_phase;
    QPushButton *m_insert;
    QPushButton *m_closeButton;
};

} // namespace quillmere::task
