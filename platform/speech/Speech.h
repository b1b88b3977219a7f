#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::platform {

// Dictation on this computer: a recogniser for one language fed from the
// default audio input. Results arrive on a thread of the backend's choosing;
// the caller hands them to its own thread.
class SpeechRecognition
{
public:
    enum class Authorization { notDetermined, denied, restricted, authorized };

    struct Result
    {
        std::optional<QString> text; // the whole text of the attempt so far
        bool isFinal = false;
        bool failed = false;
    };
    using ResultHandler = std::function<void(Result)>;

    // One running attempt: microphone and recogniser.
    class Session
    {
    public:
        virtual ~Session() = default;
        // The microphone side only: the recogniser then delivers its final result.
        virtual void stopAudio() = 0;
        // Ends recognition; no result is delivered afterwards.
        virtual void cancel() = 0;
    };

    struct InputFormat
    {
        double sampleRate = 0;
        int channels = 0;
    };

    virtual ~SpeechRecognition() = default;

    // Whether a recogniser exists for the language and runs on this computer.
    virtual bool supportsOnDevice(const QLocale &locale) const = 0;
    // Asked on every attempt; answers through `done` later.
    virtual void requestAuthorization(std::function<void(Authorization)> done) = 0;
    virtual Authorization microphoneAuthorization() const = 0;
    virtual void requestMicrophone(std::function<void(bool granted)> done) = 0;
    virtual bool available() const = 0;
    // The default input's format; a rate not above 0 or no channel: no microphone.
    virtual InputFormat inputFormat() const = 0;
    // Starts capture and recognition; none when the microphone does not start.
    virtual std::unique_ptr<Session> start(const QLocale &locale, ResultHandler onResult) = 0;
};

// Answers as the test sets it; results are pushed by hand.
class FakeSpeechRecognition : public SpeechRecognition
{
public:
    class FakeSession : public Session
    {
    public:
        explicit FakeSession(FakeSpeechRecognition &owner) : m_owner(owner) {}
        ~FakeSession() override { m_owner.m_live = nullptr; }
        void stopAudio() override { ++m_owner.audioStops; }
        void cancel() override { ++m_owner.cancels; }

    private:
        FakeSpeechRecognition &m_owner;
    };

    bool supportsOnDevice(const QLocale &locale) const override
    {
        return onDevice && locale.language() == QLocale::English;
    }
    void requestAuthorization(std::function<void(Authorization)> done) override { pendingAuthorization = done; }
    Authorization microphoneAuthorization() const override { return microphone; }
    void requestMicrophone(std::function<void(bool)> done) override { pendingMicrophone = done; }
    bool available() const override { return isAvailable; }
    InputFormat inputFormat() const override { return format; }
    std::unique_ptr<Session> start(const QLocale &, ResultHandler onResult) override
    {
        ++starts;
        if (!engineStarts)
            return nullptr;
        handler = std::move(onResult);
        auto session = std::make_unique<FakeSession>(*this);
        m_live = session.get();
        return session;
    }
    bool running() const { return m_live != nullptr; }

    bool onDevice = true;
    Authorization microphone = Authorization::authorized;
    bool isAvailable = true;
    InputFormat format{16000, 1};
    bool engineStarts = true;
    std::function<void(Authorization)> pendingAuthorization;
    std::function<void(bool)> pendingMicrophone;
    ResultHandler handler;
    int starts = 0, audioStops = 0, cancels = 0;

private:
    FakeSession *m_live = nullptr;
};

} // namespace quillmere::platform
