#include "ui/agenttools/logic/CodexGoalFlow.h"

#include "service/ServiceFailure.h"
#include "service/ops/OperationRequest.h"

namespace quillmere::agenttools {

QtGoalWatchTimer::QtGoalWatchTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto due = std::exchange(m_due, {}))
            due();
    });
}

void QtGoalWatchTimer::start(std::chrono::milliseconds delay, std::function<void()> due)
{
    m_due = std::move(due);
    m_timer.start(delay);
}

void QtGoalWatchTimer::stop()
{
    m_timer.stop();
    m_due = {};
}

CodexGoalFlow::CodexGoalFlow(std::string taskId, Snapshot snapshot, Read read, Change change,
                             std::unique_ptr<GoalWatchTimer> timer, QObject *parent)
    : QObject(parent), m_taskId(std::move(taskId)), m_snapshot(std::move(snapshot)), m_read(std::move(read)),
      m_change(std::move(change)), m_timer(timer ? std::move(timer) : std::make_unique<QtGoalWatchTimer>())
{
}

CodexGoalFlow::~CodexGoalFlow()
{
    // The watch ends with the sheet; a read still out finds its generation gone.
    ++m_watchGeneration;
    m_timer->stop();
}

const WorkItem *CodexGoalFlow::task() const
{
    if (const Workspace *workspace = m_snapshot())
        for (const WorkItem &t : workspace->tasks)
            if (t.id == m_taskId)
                return &t;
    return nullptr;
}

std::string CodexGoalFlow::watchIdentity() const
{
    const AgentRun *r = run();
    return r ? r->id + ":" + r->state : ":";
}

void CodexGoalFlow::start()
{
    restartWatch();
}

void CodexGoalFlow::snapshotChanged()
{
    if (m_identity && *m_identity != watchIdentity())
        restartWatch();
    emit changed();
}

void CodexGoalFlow::restartWatch()
{
    m_identity = watchIdentity();
    const std::uint64_t generation = ++m_watchGeneration;
    m_timer->stop();
    watchFrom(QPointer<CodexGoalFlow>(this), generation);
}

QCoro::Task<> CodexGoalFlow::watchFrom(QPointer<CodexGoalFlow> self, std::uint64_t generation)
{
    co_await read(self, generation);
    if (self && self->m_watchGeneration == generation)
        self->waitThenRead(generation);
}

void CodexGoalFlow::waitThenRead(std::uint64_t generation)
{
    const AgentRun *r = run();
    if (!r || !r->isActive())
        return;
    // Armed only after an answer, so reads never overlap; during a change
    // the watch waits again without reading.
    m_timer->start(kWatchDelay, [this, generation] {
        if (m_watchGeneration != generation)
            return;
        if (m_busy)
            waitThenRead(generation);
        else
            watchFrom(QPointer<CodexGoalFlow>(this), generation);
    });
}

void CodexGoalFlow::refresh()
{
    if (!m_busy)
        read(QPointer<CodexGoalFlow>(this), std::nullopt);
}

QCoro::Task<> CodexGoalFlow::read(QPointer<CodexGoalFlow> self, std::optional<std::uint64_t> watch)
{
    if (!self)
        co_return;
    const AgentRun *asked = self->run();
    if (!asked)
        co_return;
    const std::string runId = asked->id;
    const Read readGoal = self->m_read;
    std::optional<codex_goal::Response> reply;
    std::optional<QString> failure;
    try {
        auto pending = readGoal(self->m_taskId, runId);
        reply = co_await std::move(pending);
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self || (watch && *watch != self->m_watchGeneration))
        co_return;
    // An answer for a run that has been replaced meanwhile is no answer.
    const AgentRun *now = self->run();
    if (!now || now->id != runId)
        co_return;
    if (reply) {
        if (reply->goal)
            self->m_status.reset();
        self->m_goal = std::move(reply->goal);
        self->m_error.reset();
    } else if (!self->m_status) {
        // While the notice waits for Codex, a failed read would only
        // contradict it.
        self->m_error = std::move(failure);
    }
    self->m_loaded = true;
    emit self->changed();
}

void CodexGoalFlow::change(const std::string &action)
{
    if (m_busy)
        return;
    const WorkItem *t = task();
    const AgentRun *r = run();
    if (!t || !r)
        return;
    const bool starts = action == "start";
    ops::GoalChange goalChange{.action = action,
                               .expected = m_goal ? std::optional(m_goal->version) : std::nullopt,
                               .objective = starts ? m_objective.toStdString() : std::string(),
                               .tokenBudget = starts ? budgetValue(m_budget) : std::nullopt,
                               .requestKey = ops::appRequestKey()};
    m_busy = true;
    m_error.reset();
    emit changed();
    send(QPointer<CodexGoalFlow>(this), m_change, m_taskId, r->id, t->revision, std::move(goalChange));
}

QCoro::Task<> CodexGoalFlow::send(QPointer<CodexGoalFlow> self, Change change, std::string taskId, std::string runId,
                                  std::int64_t revision, ops::GoalChange goalChange)
{
    // Not the sheet's: it completes whether or not the sheet is still there.
    std::optional<codex_goal::Response> reply;
    std::optional<QString> failure;
    try {
        auto pending = change(std::move(taskId), std::move(runId), revision, std::move(goalChange));
        reply = co_await std::move(pending);
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    if (reply) {
        if (reply->goal) {
            self->m_goal = std::move(reply->goal);
            self->m_status.reset();
        } else {
            self->m_status = kWaiting;
        }
    } else {
        self->m_error = std::move(failure);
    }
    self->m_busy = false;
    emit self->changed();
}

void CodexGoalFlow::setObjective(const QString &objective)
{
    if (objective == m_objective)
        return;
    m_objective = objective;
    emit changed();
}

void CodexGoalFlow::setBudget(const QString &budget)
{
    if (budget == m_budget)
        return;
    m_budget = budget;
    emit changed();
}

CodexGoalFlow::Display CodexGoalFlow::display() const
{
    if (m_goal)
        return Display::goal;
    if (!m_loaded)
        return Display::reading;
    if (m_error)
        return Display::failed;
    return canChange() ? Display::form : Display::noGoal;
}

CodexGoalFlow::Button CodexGoalFlow::button() const
{
    if (m_goal) {
        if (!canChange())
            return Button::none;
        switch (goalActionFor(m_goal->status)) {
        case GoalAction::pause:
            return Button::pause;
        case GoalAction::resume:
            return Button::resume;
        case GoalAction::none:
            return Button::none;
        }
    }
    return display() == Display::form ? Button::start : Button::none;
}

bool CodexGoalFlow::buttonEnabled() const
{
    const AgentRun *r = run();
    const bool approvalPending = r && r->approval;
    switch (button()) {
    case Button::pause:
        return !m_busy;
    case Button::resume:
        return !m_busy && !approvalPending;
    case Button::start:
        return !m_busy && !approvalPending && validObjective(m_objective) && validBudget(m_budget);
    case Button::none:
        break;
    }
    return false;
}

} // namespace quillmere::agenttools

#include "moc_CodexGoalFlow.cpp"
