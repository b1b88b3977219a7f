#include "platform/speech/PocketsphinxSpeech.h"

#include "platform/speech/PocketsphinxDecoder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>

#include <atomic>

namespace quillmere::platform {

namespace {

QAudioFormat speechFormat()
{
    QAudioFormat format;
    format.setSampleRate(PocketsphinxDecoder::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Lives on the worker thread: decodes what the microphone gives.
class DecoderWorker : public QObject
{
public:
    DecoderWorker(SpeechRecognition::ResultHandler handler, std::shared_ptr<std::atomic<bool>> cancelled)
        : m_decoder(PocketsphinxDecoder::installedEnglish()), m_handler(std::move(handler)),
          m_cancelled(std::move(cancelled))
    {
        m_decoder.start();
    }

    void feed(const QByteArray &bytes)
    {
        const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.constData());
        const std::string text = m_decoder.feed(samples, std::size_t(bytes.size()) / 2);
        if (!m_cancelled->load() && text != m_last) {
            m_last = text;
            m_handler({.text = QString::fromStdString(text), .isFinal = false, .failed = false});
        }
    }

    void finish()
    {
        const std::string text = m_decoder.finish();
        if (!m_cancelled->load())
            m_handler({.text = QString::fromStdString(text), .isFinal = true, .failed = false});
    }

private:
    PocketsphinxDecoder m_decoder;
    SpeechRecognition::ResultHandler m_handler;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::string m_last;
};

class PocketsphinxSession : public SpeechRecognition::Session
{
public:
    PocketsphinxSession(const QAudioDevice &device, SpeechRecognition::ResultHandler handler)
        : m_cancelled(std::make_shared<std::atomic<bool>>(false)), m_source(device, speechFormat())
    {
        m_worker = new DecoderWorker(std::move(handler), m_cancelled);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
        m_input = m_source.start();
        if (m_input)
            QObject::connect(m_input, &QIODevice::readyRead, m_input, [this] {
                const QByteArray bytes = m_input->readAll();
                if (!bytes.isEmpty())
                    QMetaObject::invokeMethod(m_worker, [worker = m_worker, bytes] { worker->feed(bytes); });
            });
    }
    ~PocketsphinxSession() override
    {
        cancel();
        m_source.stop();
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_input && m_source.error() == QAudio::NoError; }

    void stopAudio() override
    {
        if (m_audioStopped)
            return;
        m_audioStopped = true;
        if (m_input)
            m_input->disconnect();
        m_source.stop();
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->finish(); });
    }
    void cancel() override { m_cancelled->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QAudioSource m_source;
    QThread m_thread;
    DecoderWorker *m_worker = nullptr;
    QIODevice *m_input = nullptr;
    bool m_audioStopped = false;
};

} // namespace

bool PocketsphinxSpeech::supportsOnDevice(const QLocale &locale) const
{
    // The C locale (no language set, as on many a minimal system) speaks
    // the English of its messages.
    return (locale.language() == QLocale::English || locale.language() == QLocale::C)
           && PocketsphinxDecoder::installed(PocketsphinxDecoder::installedEnglish());
}

void PocketsphinxSpeech::requestAuthorization(std::function<void(Authorization)> done)
{
    done(Authorization::authorized);
}

void PocketsphinxSpeech::requestMicrophone(std::function<void(bool)> done)
{
    done(true);
}

bool PocketsphinxSpeech::available() const
{
    return PocketsphinxDecoder::installed(PocketsphinxDecoder::installedEnglish());
}

SpeechRecognition::InputFormat PocketsphinxSpeech::inputFormat() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || !device.isFormatSupported(speechFormat()))
        return {};
    return {.sampleRate = PocketsphinxDecoder::kSampleRate, .channels = 1};
}

std::unique_ptr<SpeechRecognition::Session> PocketsphinxSpeech::start(const QLocale &, ResultHandler onResult)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return nullptr;
    auto session = std::make_unique<PocketsphinxSession>(device, std::move(onResult));
    if (!session->started())
        return nullptr;
    return session;
}

} // namespace quillmere::platform
