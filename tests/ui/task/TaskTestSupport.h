#pragma once

#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <source_location>

namespace tasktest {

// Runs the event loop until `done` holds or the time is up, as the shared
// waitUntil does. What a view let go of (deleteLater) goes at each turn, as
// QTest::qWait has it go: a view that rebuilds itself leaves its old widgets
// behind until then, and a look-up by name would find those rather than the
// ones that replaced them.
template <class Predicate>
bool waitUntil(Predicate done, int milliseconds = 10000,
               const std::source_location &where = std::source_location::current())
{
    return quillmere::test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        milliseconds, where);
}

inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The value of a task or its error, awaited on the event loop.
template <class T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
Outcome<T> run(QCoro::Task<T> task, const std::source_location &where = std::source_location::current())
{
    Outcome<T> outcome;
    outcome.error = quillmere::test::run(std::move(task), outcome.value, quillmere::test::kProcessAnswerMs, where);
    return outcome;
}

// The error's type and sentence, or "" when there was none.
template <class E> std::optional<E> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tasktest
