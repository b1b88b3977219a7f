#pragma once

#include "platform/speech/Speech.h"
#include "ui/task/logic/DraftTimer.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quillmere::task::tools {

// One dictation attempt at a time: permissions, the microphone, recognition
// and its limits (90 s of listening, 2 s for the final result after Stop).
// Every continuation carries its attempt's token and does nothing once the
// token is no longer current, so an abandoned attempt changes nothing.
class ComposerSpeechCapture : public QObject
{
    Q_OBJECT

public:
    enum class Phase { ready, requestingAccess, listening, finishing };

    static constexpr std::chrono::seconds kListeningLimit{90};
    static constexpr std::chrono::seconds kFinalResultWait{2};

    ComposerSpeechCapture(platform::SpeechRecognition &speech, std::unique_ptr<task::DraftTimer> deadline,
                          QLocale locale = QLocale(), QObject *parent = nullptr);
    ~ComposerSpeechCapture() override;

    void start();
    void stop();
    void reset();

    const QString &transcript() const { return m_transcript; }
    void setTranscript(const QString &text);
    Phase phase() const { return m_phase; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether `text` may go into a draft with `available` units left.
    static bool canInsert(Phase phase, const QString &text, qsizetype available);

signals:
    void changed();

private:
    void setPhase(Phase phase);
    void setError(std::optional<QString> error);
    void afterAuthorization(QUuid token, platform::SpeechRecognition::Authorization status);
    void afterMicrophone(QUuid token, bool granted);
    void onResult(QUuid token, const QString &base, const platform::SpeechRecognition::Result &result);
    void onDeadline();
    void stopAudio();

    platform::SpeechRecognition &m_speech;
    std::unique_ptr<task::DraftTimer> m_deadline;
    QLocale m_locale;
    QString m_transcript;
    Phase m_phase = Phase::ready;
    std::optional<QString> m_error;
    std::optional<QUuid> m_session;
    std::unique_ptr<platform::SpeechRecognition::Session> m_live;
};

} // namespace quillmere::task::tools
