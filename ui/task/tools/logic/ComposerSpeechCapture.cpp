#include "ui/task/tools/logic/ComposerSpeechCapture.h"

#include <QPointer>

namespace quillmere::task::tools {

using Authorization = platform::SpeechRecognition::Authorization;

ComposerSpeechCapture::ComposerSpeechCapture(platform::SpeechRecognition &speech,
                                             std::unique_ptr<task::DraftTimer> deadline, QLocale locale,
                                             QObject *parent)
    : QObject(parent), m_speech(speech), m_deadline(std::move(deadline)), m_locale(std::move(locale))
{
    connect(m_deadline.get(), &task::DraftTimer::timeout, this, &ComposerSpeechCapture::onDeadline);
}

ComposerSpeechCapture::~ComposerSpeechCapture()
{
    m_deadline->disconnect(this);
    m_session.reset();
    m_deadline->stop();
    stopAudio();
    if (m_live)
        m_live->cancel();
}

void ComposerSpeechCapture::setTranscript(const QString &text)
{
    if (text == m_transcript)
        return;
    m_transcript = text;
    emit changed();
}

void ComposerSpeechCapture::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit changed();
}

void ComposerSpeechCapture::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit changed();
}

bool ComposerSpeechCapture::canInsert(Phase phase, const QString &text, qsizetype available)
{
    return phase == Phase::ready && !text.trimmed().isEmpty() && text.size() <= available;
}

void ComposerSpeechCapture::start()
{
    if (m_phase != Phase::ready)
        return;
    setError(std::nullopt);
    if (!m_speech.supportsOnDevice(m_locale)) {
        setError(QStringLiteral("On-device dictation is unavailable for the current language."));
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_session = token;
    setPhase(Phase::requestingAccess);
    m_speech.requestAuthorization([self = QPointer<ComposerSpeechCapture>(this), token](Authorization status) {
        QMetaObject::invokeMethod(
            self, [self, token, status] {
                if (self)
                    self->afterAuthorization(token, status);
            },
            Qt::QueuedConnection);
    });
}

void ComposerSpeechCapture::afterAuthorization(QUuid token, Authorization status)
{
    if (m_session != token)
        return;
    if (status != Authorization::authorized) {
        reset();
        setError(QStringLiteral("Allow Speech Recognition in system settings to use dictation."));
        return;
    }
    switch (m_speech.microphoneAuthorization()) {
    case Authorization::notDetermined:
        m_speech.requestMicrophone([self = QPointer<ComposerSpeechCapture>(this), token](bool granted) {
            QMetaObject::invokeMethod(
                self, [self, token, granted] {
                    if (self)
                        self->afterMicrophone(token, granted);
                },
                Qt::QueuedConnection);
        });
        return;
    case Authorization::authorized:
        afterMicrophone(token, true);
        return;
    case Authorization::denied:
    case Authorization::restricted:
        afterMicrophone(token, false);
        return;
    }
}

void ComposerSpeechCapture::afterMicrophone(QUuid token, bool granted)
{
    if (m_session != token)
        return;
    if (!granted) {
        reset();
        setError(QStringLiteral("Allow Microphone in system settings to use dictation."));
        return;
    }
    if (!m_speech.available()) {
        reset();
        setError(QStringLiteral("Dictation is temporarily unavailable."));
        return;
    }
    const auto format = m_speech.inputFormat();
    if (!(format.sampleRate > 0) || format.channels == 0) {
        reset();
        setError(QStringLiteral("Connect a microphone to use dictation."));
        return;
    }
    // What the editor holds stays in front of what is recognised.
    const QString base = m_transcript;
    m_live = m_speech.start(m_locale, [self = QPointer<ComposerSpeechCapture>(this), token,
                                       base](platform::SpeechRecognition::Result result) {
        // Called on the recogniser's thread: only the main thread touches the capture.
        QMetaObject::invokeMethod(
            self, [self, token, base, result] {
                if (self)
                    self->onResult(token, base, result);
            },
            Qt::QueuedConnection);
    });
    if (!m_live) {
        reset();
        setError(QStringLiteral("Quillmere couldn’t start the microphone."));
        return;
    }
    setPhase(Phase::listening);
    m_deadline->start(kListeningLimit);
}

void ComposerSpeechCapture::onResult(QUuid token, const QString &base,
                                     const platform::SpeechRecognition::Result &result)
{
    if (m_session != token)
        return;
    if (result.text && !result.text->isEmpty()) {
        const bool joined = base.isEmpty() || base.back().isSpace();
        setTranscript(base + (joined ? QString() : QStringLiteral(" ")) + *result.text);
    }
    if (result.isFinal) {
        reset();
    } else if (result.failed) {
        const bool listening = m_phase == Phase::listening;
        reset();
        if (listening)
            setError(QStringLiteral("Dictation stopped. You can edit the recognized text."));
    }
}

void ComposerSpeechCapture::stop()
{
    if (m_phase != Phase::listening || !m_session)
        return;
    setPhase(Phase::finishing);
    stopAudio();
    m_deadline->stop();
    m_deadline->start(kFinalResultWait);
}

void ComposerSpeechCapture::onDeadline()
{
    if (!m_session)
        return;
    // One timer at a time: the listening limit while listening, the wait for
    // the final result after Stop.
    if (m_phase == Phase::listening)
        stop();
    else if (m_phase == Phase::finishing)
        reset();
}

void ComposerSpeechCapture::stopAudio()
{
    if (m_live)
        m_live->stopAudio();
}

void ComposerSpeechCapture::reset()
{
    m_session.reset();
    m_deadline->stop();
    stopAudio();
    if (m_live) {
        m_live->cancel();
        m_live.reset();
    }
    setPhase(Phase::ready);
}

} // namespace quillmere::task::tools

#include "moc_ComposerSpeechCapture.cpp"
