#pragma once

#include "platform/ondevice/OnDeviceModel.h"

#include <QObject>

#include <deque>
#include <variant>
#include <vector>

namespace quillmere::ondevice {

// A model for tests that answers from a script, in order. A call with no
// scripted answer left is counted as unexpected and fails; tests check
// `unexpectedCalls()` so a model call where none may happen fails the test.
class ScriptedOnDeviceModel : public QObject, public OnDeviceModel
{
    Q_OBJECT

public:
    struct Call
    {
        std::string instructions;
        std::string prompt;
        GenerationSchema schema;
    };

    // The model's own error, with its sentence.
    class ModelError : public pairwell::Error
    {
    public:
        explicit ModelError(std::string sentence) : m_sentence(std::move(sentence)) {}
        std::string description() const override { return m_sentence; }

    private:
        std::string m_sentence;
    };

    Availability modelAvailability = Availability::available;

    // Answers the next call at once.
    void answer(pairwell::json::Value value);
    void fail(std::string sentence);
    // Answers the next call only on `release()`; a cancelled call then throws
    // CancelledError, unless `evenWhenCancelled` makes it answer anyway.
    void hold(pairwell::json::Value value, bool evenWhenCancelled = false);
    void release() { emit wake(); }

    const std::vector<Call> &calls() const { return m_calls; }
    int unexpectedCalls() const { return m_unexpected; }
    int waiting() const { return m_waiting; }

    Availability availability() const override { return modelAvailability; }
    std::unique_ptr<OnDeviceSession> makeSession(std::string instructions) override;

signals:
    void wake();

private:
    friend class ScriptedSession;
    struct Reply
    {
        std::variant<pairwell::json::Value, std::string> result; // an answer or a model error
        bool held = false;
        bool evenWhenCancelled = false;
    };

    std::deque<Reply> m_script;
    std::vector<Call> m_calls;
    int m_unexpected = 0;
    int m_waiting = 0;
};

} // namespace quillmere::ondevice
