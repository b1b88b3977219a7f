#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere::workspace {

// Work that would hold up the event loop (reading thousands of files) done
// on a thread of its own, one job at a time, while the loop answers other
// requests; the caller resumes on the loop, as after a command. A job shares
// nothing with the loop but what it was handed: it touches no database and
// no object of the service.
class WorkerThread : public QObject
{
public:
    // Told to stop: a job that checks it ends early, its result unused.
    using Work = std::function<void(const std::atomic<bool> &stopping)>;

    // `starting` is called on the thread as each job begins; tests hold a
    // job there.
    explicit WorkerThread(std::function<void()> starting = {}, QObject *parent = nullptr);
    // The job running is told to stop and waited for; callers still waiting
    // resume at once with false: whatever waited must not go on.
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // True once `work` has run to its end (what it threw is thrown here);
    // false when the worker went first.
    QCoro::Task<bool> run(Work work);

private:
    struct Outcome;
    struct Job
    {
        Work work;
        std::shared_ptr<Outcome> outcome;
    };

    void loop();
    void finished(const std::shared_ptr<Outcome> &outcome);

    std::function<void()> m_starting;
    // Outcomes the loop waits for; only the loop's thread touches them.
    std::vector<std::shared_ptr<Outcome>> m_waiting;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace quillmere::workspace
