#pragma once

#include "service/records/AgentRun.h"
#include "service/records/TaskWork.h"
#include "ui/task/pane/logic/LogsRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// A single-shot timer the logs poll waits on; tests move it by hand.
class PollTimer
{
public:
    virtual ~PollTimer() = default;
    // Replaces any wait still armed.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

class QtPollTimer : public PollTimer
{
public:
    QtPollTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> due) override;
    void stop() override;

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

// The Logs tab's data: one "native_task_logs" reply and the first load's
// failure. Loads on every run event of the task and when the run or its
// being active changes, each time superseding the load under way; while the
// run is active and the reply names a log file, it loads again 3 s after
// each reply.
class TaskLogsLoader : public QObject
{
    Q_OBJECT

public:
    // Starts the first load. Without a timer the poll waits on a QTimer.
    TaskLogsLoader(WorkspaceModel &model, std::string taskId, std::optional<AgentRun> run,
                   std::unique_ptr<PollTimer> timer = {}, QObject *parent = nullptr);
    ~TaskLogsLoader() override;

    // The run the pane shows now; restarts when the key changes.
    void setRun(const std::optional<AgentRun> &run);
    void restart();

    const std::optional<TaskLogsResult> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }

signals:
    void changed();

private:
    static QCoro::Task<> load(QPointer<TaskLogsLoader> self, std::uint64_t generation);

    WorkspaceModel &m_model;
    std::string m_taskId;
    LogsKey m_key;
    std::unique_ptr<PollTimer> m_timer;
    std::uint64_t m_generation = 0;
    std::optional<TaskLogsResult> m_result;
    std::optional<QString> m_error;
};

} // namespace quillmere::task
