#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace quillmere::workspace {

// Time as the supervisor sees it: the wall clock for its records, and
// delayed calls for handshake deadlines and stop escalation. Tests hand in a
// clock they move by hand.
class RunClock
{
public:
    virtual ~RunClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Calls `callback` once after `delay`, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) = 0;
};

class SystemRunClock final : public RunClock
{
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        QTimer::singleShot(delay, context, std::move(callback));
    }
};

// A clock that only moves when told to.
class ManualRunClock final : public RunClock
{
public:
    std::chrono::system_clock::time_point now() const override { return m_now; }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override
    {
        m_due.emplace(m_now + delay, Due{QPointer<QObject>(context), std::move(callback)});
    }
    // Moves time on, running every call that falls due, in order.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        while (!m_due.empty() && m_due.begin()->first <= until) {
            auto node = m_due.extract(m_due.begin());
            m_now = node.key();
            if (node.mapped().context)
                node.mapped().callback();
        }
        m_now = until;
    }
    std::size_t pending() const { return m_due.size(); }

private:
    struct Due
    {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::chrono::system_clock::time_point m_now = std::chrono::system_clock::now();
    std::multimap<std::chrono::system_clock::time_point, Due> m_due;
};

} // namespace quillmere::workspace
