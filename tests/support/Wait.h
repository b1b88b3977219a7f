#pragma once

#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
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

// Runs a task to its end on the event loop; its error, if any, is returned
// (QCoro::waitFor never returns for a task that throws), and so is a task
// that has not ended in time. Such a task goes on after the call has
// returned, so what it sets is shared with it rather than on this stack.
template <class T>
std::exception_ptr run(QCoro::Task<T> task, int milliseconds = 15000,
                       const std::source_location &where = std::source_location::current())
{
    struct Outcome
    {
        bool done = false;
        std::exception_ptr error;
    };
    const auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<T> task, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, milliseconds, where))
        return std::make_exception_ptr(
            std::runtime_error("the task had not ended after " + std::to_string(milliseconds) + " ms"));
    return outcome->error;
}

} // namespace quillmere::test
