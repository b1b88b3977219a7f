#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>

namespace quillmere::bench {

// Turns of the event loop: the longest gap between two, in milliseconds.
class Stalls
{
public:
    Stalls()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            longest = std::max(longest, double(m_sinceTurn.nsecsElapsed()) / 1e6);
            m_sinceTurn.restart();
            ++ticks;
        });
        m_sinceTurn.start();
        m_ticker.start();
    }
    double longest = 0;
    int ticks = 0;

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
};

// The same loop with nothing to do, 300 ms a round: the scheduler's share of
// the gaps on a loaded machine.
inline void idleLoop(benchmark::State &state)
{
    double longestStall = 0;
    for (auto _ : state) {
        Stalls stalls;
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, stalls.longest);
    }
    state.counters["longest_stall_ms"] = longestStall;
}

} // namespace quillmere::bench
