#pragma once

#include "platform/speech/Speech.h"

namespace quillmere::platform {

// Dictation on Linux: the default audio input through QAudioSource at 16 kHz
// mono, decoded by pocketsphinx on a worker thread. Only US English ships;
// Linux asks no per-application permission for speech or the microphone, so
// both read as authorised. Recognised text carries no punctuation.
class PocketsphinxSpeech : public SpeechRecognition
{
public:
    bool supportsOnDevice(const QLocale &locale) const override;
    void requestAuthorization(std::function<void(Authorization)> done) override;
    Authorization microphoneAuthorization() const override { return Authorization::authorized; }
    void requestMicrophone(std::function<void(bool)> done) override;
    bool available() const override;
    InputFormat inputFormat() const override;
    std::unique_ptr<Session> start(const QLocale &locale, ResultHandler onResult) override;
};

} // namespace quillmere::platform
