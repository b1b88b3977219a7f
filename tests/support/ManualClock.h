#pragma once

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <vector>

namespace quillmere::test {

// A clock the test moves by hand, so the coalesced refresh and the review
// invitation's wait end when told. `fire` ends every sleep at once; `advance`
// ends those whose time has come. Sleepers resume inside these calls.
// Sleeps shorter than `realBelow` run on a real timer instead: a window test
// holds back only the long waits it is about, not the store's short ones.
class ManualClock
{
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    explicit ManualClock(std::chrono::milliseconds realBelow = std::chrono::milliseconds(0)) : m_realBelow(realBelow) {}

    int waiting = 0;
    std::vector<std::chrono::milliseconds> asked;

    Sleep sleeper()
    {
        return [this](std::chrono::milliseconds delay) -> QCoro::Task<> {
            if (delay < m_realBelow) {
                co_await QCoro::sleepFor(delay);
                co_return;
            }
            asked.push_back(delay);
            ++waiting;
            Wake alarm{*this, m_now + delay};
            co_await alarm;
            --waiting;
        };
    }
    void fire()
    {
        wake([](const Sleeper &) { return true; });
    }
    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        wake([this](const Sleeper &s) { return s.deadline <= m_now; });
    }

private:
    struct Sleeper
    {
        std::chrono::milliseconds deadline;
        std::coroutine_handle<> handle;
    };
    struct Wake
    {
        ManualClock &clock;
        std::chrono::milliseconds deadline;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { clock.m_sleepers.push_back({deadline, handle}); }
        void await_resume() const noexcept {}
    };

    // Taken out of the list before any resumes: a woken sleeper may sleep again.
    template <class Due> void wake(Due due)
    {
        std::vector<std::coroutine_handle<>> woken;
        for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
            if (due(*it)) {
                woken.push_back(it->handle);
                it = m_sleepers.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto handle : woken)
            handle.resume();
    }

    std::chrono::milliseconds m_realBelow;
    std::chrono::milliseconds m_now{0};
    std::vector<Sleeper> m_sleepers;
};

} // namespace quillmere::test
