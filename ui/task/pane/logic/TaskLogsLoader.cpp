#include "ui/task/pane/logic/TaskLogsLoader.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "ui/task/pane/logic/TaskRunChanges.h"

namespace quillmere::task {

QtPollTimer::QtPollTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto due = std::move(m_due))
            due();
    });
}

void QtPollTimer::start(std::chrono::milliseconds delay, std::function<void()> due)
{
    m_due = std::move(due);
    m_timer.start(delay);
}

void QtPollTimer::stop()
{
    m_timer.stop();
    m_due = nullptr;
}

TaskLogsLoader::TaskLogsLoader(WorkspaceModel &model, std::string taskId, std::optional<AgentRun> run,
                               std::unique_ptr<PollTimer> timer, QObject *parent)
    : QObject(parent), m_model(model), m_taskId(std::move(taskId)), m_key(logsKey(run)),
      m_timer(timer ? std::move(timer) : std::make_unique<QtPollTimer>())
{
    onTaskRunChanged(m_model, this, m_taskId, [this] { restart(); });
    restart();
}

TaskLogsLoader::~TaskLogsLoader() = default;

void TaskLogsLoader::setRun(const std::optional<AgentRun> &run)
{
    const LogsKey key = logsKey(run);
    if (key == m_key)
        return;
    m_key = key;
    restart();
}

void TaskLogsLoader::restart()
{
    m_timer->stop();
    load(QPointer<TaskLogsLoader>(this), ++m_generation);
}

QCoro::Task<> TaskLogsLoader::load(QPointer<TaskLogsLoader> self, std::uint64_t generation)
{
    std::optional<TaskLogsResult> reply;
    std::optional<QString> failure;
    try {
        auto request = ops::taskLogs(self->m_taskId);
        reply = co_await self->m_model.send(std::move(request));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self || generation != self->m_generation)
        co_return;
    if (reply) {
        self->m_result = std::move(reply);
        self->m_error.reset();
    } else if (!self->m_result) {
        self->m_error = std::move(failure);
    }
    // Armed only now, after the reply: a slow service is never asked twice
    // at once. A failed poll keeps polling on the last good reply.
    if (pollsLogs(self->m_key.active, self->m_result)) {
        TaskLogsLoader *loader = self;
        self->m_timer->start(kLogsPollInterval, [loader, generation] {
            if (generation == loader->m_generation)
                load(QPointer<TaskLogsLoader>(loader), generation);
        });
    }
    emit self->changed();
}

} // namespace quillmere::task

#include "moc_TaskLogsLoader.cpp"
