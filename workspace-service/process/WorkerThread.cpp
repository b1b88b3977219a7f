#include "workspace-service/process/WorkerThread.h"

#include <coroutine>

namespace quillmere::workspace {

// What a job and the coroutine waiting on it share. The thread writes
// `failure` before it hands the job back; everything else is the loop's.
struct WorkerThread::Outcome
{
    bool done = false;
    bool ran = false;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;
};

namespace {

template <class Shared> struct JobDone
{
    std::shared_ptr<Shared> outcome;

    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { outcome->waiter = waiter; }
    void await_resume() const noexcept {}
};

} // namespace

WorkerThread::WorkerThread(std::function<void()> starting, QObject *parent)
    : QObject(parent), m_starting(std::move(starting))
{
    m_thread = std::thread([this] { loop(); });
}

WorkerThread::~WorkerThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping.store(true);
    }
    m_wake.notify_one();
    m_thread.join();
    // A job the thread finished but the loop has not yet taken back counts
    // as abandoned too: its hand-back goes with this object.
    std::vector<std::coroutine_handle<>> waiters;
    for (const auto &outcome : m_waiting) {
        if (outcome->done)
            continue;
        outcome->done = true;
        if (auto waiter = std::exchange(outcome->waiter, {}))
            waiters.push_back(waiter);
    }
    m_waiting.clear();
    for (auto waiter : waiters)
        waiter.resume();
}

QCoro::Task<bool> WorkerThread::run(Work work)
{
    std::erase_if(m_waiting, [](const auto &outcome) { return outcome->done; });
    auto outcome = std::make_shared<Outcome>();
    m_waiting.push_back(outcome);
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{.work = std::move(work), .outcome = outcome});
    }
    m_wake.notify_one();
    // Named: see "g++ 12 and coroutines" in docs/architecture.md.
    JobDone<Outcome> waiting{outcome};
    co_await waiting;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return outcome->ran;
}

void WorkerThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping.load(); });
        if (m_stopping.load())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        if (m_starting)
            m_starting();
        try {
            job.work(m_stopping);
        } catch (...) {
            job.outcome->failure = std::current_exception();
        }
        // What the job held goes here, not on the loop.
        job.work = nullptr;
        // Queued to the loop's thread; dropped with this object if it goes first.
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(job.outcome)] { finished(outcome); }, Qt::QueuedConnection);
        lock.lock();
    }
}

void WorkerThread::finished(const std::shared_ptr<Outcome> &outcome)
{
    if (outcome->done)
        return;
    outcome->done = true;
    outcome->ran = true;
    if (auto waiter = std::exchange(outcome->waiter, {}))
        waiter.resume();
}

} // namespace quillmere::workspace
