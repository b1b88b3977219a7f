#pragma once

#include "tests/support/Deadlines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <source_location>

namespace quillmere::test {

// Handles what arrives within `milliseconds` and sleeps while nothing does. A
// wait that polled without sleeping would take a core from the service, the
// agent or the thread the test waits for: on a two-core machine that is half
// of it.
inline void processEventsFor(int milliseconds)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Handles events for `milliseconds` whatever comes: a pause for a clock
// outside the loop to move on.
inline void keepProcessingEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    for (qint64 left = milliseconds; left > 0; left = milliseconds - timer.elapsed())
        processEventsFor(static_cast<int>(left));
}

// A wait that ran out is often the reason a later check fails, and a silent
// one costs its whole time on every run: both are worth a line in the log.
inline void reportWaitRanOut(int milliseconds, const std::source_location &where)
{
    std::fprintf(stderr, "waitUntil: still not true after %d ms (%s:%u)\n", milliseconds, where.file_name(),
                 static_cast<unsigned>(where.line()));
}

// Handles events until `done` holds or `milliseconds` pass; true when it held.
template <class Predicate> bool processEventsUntil(Predicate &done, int milliseconds, const std::source_location &where)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0) {
            reportWaitRanOut(milliseconds, where);
            return false;
        }
        processEventsFor(static_cast<int>(std::min<qint64>(left, 2)));
    }
    return true;
}

// The sign that what the code set off on this thread's event loop has come
// to its end, for checking that something did not happen: handles events
// until an event posted now has been delivered and a timer of `milliseconds`
// started now has fired, `rounds` times over. Posted events are delivered in
// the order they were posted and timers fire in the order they fall due, so
// by then whatever was posted before, and every timer due no later, has had
// its turn, however late the loop runs; and so has a chain of up to `rounds`
// of them, each set off by the one before. False (after reporting it) when a
// round has not ended within `deadline`.
inline bool processEventsPast(int milliseconds = 0, int rounds = 1, int deadline = kProcessAnswerMs,
                              const std::source_location &where = std::source_location::current())
{
    for (int round = 0; round < rounds; ++round) {
        QObject marker;
        bool delivered = false;
        bool fired = false;
        QMetaObject::invokeMethod(
            &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&fired] { fired = true; });
        timer.start(milliseconds);
        const auto passed = [&] { return delivered && fired; };
        if (!processEventsUntil(passed, deadline, where))
            return false;
    }
    return true;
}

} // namespace quillmere::test
