#pragma once

#include "tests/support/Deadlines.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <gtest/gtest.h>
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

// Runs a task to its end on the event loop and returns its error, if any
// (QCoro::waitFor never returns for a task that throws).
//
// It never returns while the task still runs: the task may use what its
// caller lent it (the caller's locals, `value` below), and would go on using
// it after the caller's frame had ended. A task not ended within
// `milliseconds` fails the test, and the loop runs as long again for it to
// end, which it gives as a timeout. One that still runs then has hung, and
// the program ends here, saying where it waited.
template <class T>
std::exception_ptr run(QCoro::Task<T> task, int milliseconds = kProcessAnswerMs,
                       const std::source_location &where = std::source_location::current())
{
    bool done = false;
    std::exception_ptr error;
    [](QCoro::Task<T> task, bool &done, std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), done, error);
    const auto ended = [&] { return done; };
    if (processEventsUntil(ended, milliseconds, where))
        return error;
    const std::string late = "the task had not ended after " + std::to_string(milliseconds) + " ms";
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << late;
    if (processEventsUntil(ended, milliseconds, where))
        return std::make_exception_ptr(std::runtime_error(late));
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%u: the task had not ended after %d ms; ending the program rather than leave it running\n",
                 where.file_name(), static_cast<unsigned>(where.line()), 2 * milliseconds);
    std::abort();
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
