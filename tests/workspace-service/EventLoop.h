#pragma once

#include "tests/support/Deadlines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace quillmere::workspace::test {

// Runs the event loop until `done` holds or `ms` pass; true when it held.
// What these tests wait for is mostly a real process's doing.
inline bool waitUntil(const std::function<bool()> &done, int ms = quillmere::test::kProcessAnswerMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quillmere::workspace::test
