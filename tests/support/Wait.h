#pragma once

#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <source_location>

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
// (QCoro::waitFor never returns for a task that throws).
template <class T>
std::exception_ptr run(QCoro::Task<T> task, int milliseconds = 15000,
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
    waitUntil([&] { return done; }, milliseconds, where);
    return error;
}

} // namespace quillmere::test
