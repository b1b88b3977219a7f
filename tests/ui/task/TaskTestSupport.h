#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace tasktest {

// Runs the event loop until `done` holds or the time runs out.
inline bool waitUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QTest::qWait(5);
    return done();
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

template <class T> Outcome<T> run(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    bool done = false;
    [](QCoro::Task<T> task, Outcome<T> &out, bool &finished) -> QCoro::Task<> {
        try {
            out.value = co_await std::move(task);
        } catch (...) {
            out.error = std::current_exception();
        }
        finished = true;
    }(std::move(task), outcome, done);
    waitUntil([&] { return done; });
    return outcome;
}

inline std::exception_ptr runVoid(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<> task, std::exception_ptr &out, bool &finished) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            out = std::current_exception();
        }
        finished = true;
    }(std::move(task), error, done);
    waitUntil([&] { return done; });
    return error;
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
