#pragma once

#include "tests/support/Deadlines.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace quillmere::test {

// Runs the event loop until `done` holds or the time is up; returns `done`
// as it stands then.
template <class Predicate>
bool waitUntil(Predicate done, int milliseconds = 10000,
               const std::source_location &where = std::source_location::current())
{
    return processEventsUntil(done, milliseconds, where);
}

// Delivers what is already posted (deferred deletions included) without
// waiting for anything new: for checking that something did not happen.
inline void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

namespace detail {

struct Outcome
{
    bool done = false;
    std::exception_ptr error;
};

template <class T> QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// A task set going on the event loop while the test goes on: for a test that
// acts while the task waits (on a held reply, for a cancel). Its outcome is
// kept here.
//
// Neither this nor run() below lets the test go on past a task that still
// runs: the task may use what its caller lent it (the caller's locals, a
// fixture's members), and would go on using them after they had ended. When
// this goes while its task still runs, or finish() is not met within its
// time, the test fails and the loop runs as long again for the task to end.
// One that still runs then has hung, and the program ends there, saying
// where the task was started.
class Started
{
public:
    template <class T>
    explicit Started(QCoro::Task<T> task, const std::source_location &where = std::source_location::current())
        : m_outcome(std::make_shared<detail::Outcome>()), m_where(where)
    {
        detail::track(std::move(task), m_outcome);
    }
    Started(Started &&) = default;
    Started &operator=(Started &&) = delete;
    ~Started()
    {
        if (m_outcome && !m_outcome->done)
            finish(kProcessAnswerMs, m_where);
    }

    bool done() const { return m_outcome->done; }
    // The task's error, once it has ended.
    const std::exception_ptr &error() const { return m_outcome->error; }

    // Runs the event loop until the task has ended; returns its error, or a
    // timeout (after failing the test) when it ended only after `milliseconds`.
    std::exception_ptr finish(int milliseconds = kProcessAnswerMs,
                              const std::source_location &where = std::source_location::current()) const
    {
        const auto ended = [this] { return m_outcome->done; };
        if (processEventsUntil(ended, milliseconds, where))
            return m_outcome->error;
        const std::string late = "the task had not ended after " + std::to_string(milliseconds) + " ms";
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << late;
        if (processEventsUntil(ended, milliseconds, where))
            return std::make_exception_ptr(std::runtime_error(late));
        std::fflush(stdout);
        std::fprintf(stderr,
                     "%s:%u: the task started here had not ended after %d ms; ending the program rather than leave "
                     "it running\n",
                     m_where.file_name(), static_cast<unsigned>(m_where.line()), 2 * milliseconds);
        std::abort();
    }

private:
    std::shared_ptr<detail::Outcome> m_outcome;
    std::source_location m_where;
};

// Runs a task to its end on the event loop and returns its error, if any
// (QCoro::waitFor never returns for a task that throws). A task not ended
// within `milliseconds` fails the test, as Started says.
template <class T>
std::exception_ptr run(QCoro::Task<T> task, int milliseconds = kProcessAnswerMs,
                       const std::source_location &where = std::source_location::current())
{
    return Started(std::move(task), where).finish(milliseconds, where);
}

namespace detail {

template <class T> QCoro::Task<> keepValue(QCoro::Task<T> task, std::optional<T> &value)
{
    value = co_await std::move(task);
}

} // namespace detail

// The same, keeping the task's value in `value`.
template <class T>
std::exception_ptr run(QCoro::Task<T> task, std::optional<T> &value, int milliseconds = kProcessAnswerMs,
                       const std::source_location &where = std::source_location::current())
{
    return run(detail::keepValue(std::move(task), value), milliseconds, where);
}

// The value of a task run to its end; its error is thrown again.
template <class T>
T await(QCoro::Task<T> task, int milliseconds = kProcessAnswerMs,
        const std::source_location &where = std::source_location::current())
{
    std::optional<T> value;
    if (const std::exception_ptr error = run(std::move(task), value, milliseconds, where))
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task, int milliseconds = kProcessAnswerMs,
                  const std::source_location &where = std::source_location::current())
{
    if (const std::exception_ptr error = run(std::move(task), milliseconds, where))
        std::rethrow_exception(error);
}

} // namespace quillmere::test
