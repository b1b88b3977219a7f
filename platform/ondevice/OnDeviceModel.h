#pragma once

// The on-device language model: a session with instructions answers one
// structured request with JSON that follows a schema. Linux has no system
// model; `UnavailableOnDeviceModel` says so, a backend over a local inference
// server can take its place, and `ScriptedOnDeviceModel` stands in for tests.

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace quillmere::ondevice {

enum class Availability { available, notReady, notEligible };

// None when the model can be used, otherwise the sentence for the user.
std::optional<std::string> unavailableReason(Availability availability);

// The structured answer asked for: a name and a JSON schema whose properties
// carry their guide texts as descriptions.
struct GenerationSchema
{
    std::string name;
    pairwell::json::Value schema;

    friend bool operator==(const GenerationSchema &, const GenerationSchema &) = default;
};

// The error a request ends with once it has been cancelled.
class CancelledError : public pairwell::Error
{
public:
    std::string description() const override { return "The on-device model stopped."; }
};

// The model could not give a usable answer.
class ModelFailedError : public pairwell::Error
{
public:
    std::string description() const override { return "The on-device model couldn’t give a usable answer. Try again."; }
};

// The model cannot run; the description is the sentence for the user.
class UnavailableError : public pairwell::Error
{
public:
    explicit UnavailableError(std::string sentence) : m_sentence(std::move(sentence)) {}
    std::string description() const override { return m_sentence; }

private:
    std::string m_sentence;
};

// Cancels the work of one caller: the request running now, and the caller's
// own check after it returns.
class Cancellation
{
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Throws CancelledError once cancelled.
    void check() const;
    // Runs `abort` on cancellation (at once when already cancelled) until
    // `release` is called.
    void watch(std::function<void()> abort);
    void release() { m_abort = nullptr; }

private:
    bool m_cancelled = false;
    std::function<void()> m_abort;
};

class OnDeviceSession
{
public:
    virtual ~OnDeviceSession() = default;

    // One structured answer to the prompt, with the schema included in it.
    // Throws the model's own errors, or CancelledError after `cancel`.
    virtual QCoro::Task<pairwell::json::Value> respond(std::string prompt, GenerationSchema schema) = 0;
    virtual void cancel() = 0;
};

class OnDeviceModel
{
public:
    virtual ~OnDeviceModel() = default;

    // Asked on every use; nothing is kept.
    virtual Availability availability() const = 0;
    virtual std::unique_ptr<OnDeviceSession> makeSession(std::string instructions) = 0;
    // Runs `changed` on `context`'s thread after each change of the
    // availability, until `context` is gone: a view drawn before the model
    // knew its state draws again once it does. A model whose availability
    // never changes never runs it.
    virtual void onAvailabilityChanged(QObject *context, std::function<void()> changed)
    {
        static_cast<void>(context);
        static_cast<void>(changed);
    }
};

// No on-device model on this system.
class UnavailableOnDeviceModel : public OnDeviceModel
{
public:
    Availability availability() const override { return Availability::notEligible; }
    std::unique_ptr<OnDeviceSession> makeSession(std::string instructions) override;
};

} // namespace quillmere::ondevice
