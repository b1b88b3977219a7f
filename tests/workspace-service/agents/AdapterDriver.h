#pragma once

// A minimal process driver for adapter tests: starts what an adapter
// describes in a process group of its own, feeds it the agent's stdout,
// writes back what the adapter returns and collects the signals. The
// service's supervisor does this for real runs.

#include "workspace-service/agents/AgentAdapter.h"

#include <QProcess>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::agents::test {

class AdapterDriver
{
public:
    explicit AdapterDriver(std::unique_ptr<AgentAdapter> adapter) : m_adapter(std::move(adapter)) {}
    ~AdapterDriver();

    AgentAdapter &adapter() { return *m_adapter; }
    QProcess &process() { return m_process; }

    // Starts the process; `env` is the whole environment it gets.
    bool start(const RunSetup &setup, const QProcessEnvironment &env);
    // Hands an adapter call's output to the process (writes, closing stdin).
    void apply(AdapterOutput out);
    // Runs the event loop until `done` holds for the signals so far, the
    // process has ended and been read to the end, or the time is up.
    bool waitFor(const std::function<bool(const std::vector<RunSignal> &)> &done, std::chrono::milliseconds limit);
    bool waitForExit(std::chrono::milliseconds limit);

    const std::vector<RunSignal> &runSignals() const { return m_signals; }
    std::vector<std::string> written() const { return m_written; }
    // Sends `signal` to the process group and reaps it.
    void killGroup(int signal);
    // True while any process of the group is alive (grandchildren included).
    bool groupAlive() const;
    qint64 pid() const { return m_pid; }
    bool exited() const { return m_exited; }

private:
    void read();
    void finished(int code, QProcess::ExitStatus status);

    std::unique_ptr<AgentAdapter> m_adapter;
    QProcess m_process;
    std::vector<RunSignal> m_signals;
    std::vector<std::string> m_written;
    qint64 m_pid = 0;
    bool m_exited = false;
};

// The signals of one type, in order.
template <class T> std::vector<T> only(const std::vector<RunSignal> &list)
{
    std::vector<T> out;
    for (const auto &s : list)
        if (const T *v = std::get_if<T>(&s))
            out.push_back(*v);
    return out;
}

} // namespace quillmere::agents::test
