#pragma once

#include "service/ops/AgentOperations.h"
#include "service/records/AgentTools.h"
#include "service/records/Workspace.h"
#include "ui/agenttools/logic/CodexGoalRules.h"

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

namespace quillmere::agenttools {

// The single-shot wait between two reads of the goal; tests move it by hand.
class GoalWatchTimer
{
public:
    virtual ~GoalWatchTimer() = default;
    // Replaces any wait still armed.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

class QtGoalWatchTimer : public GoalWatchTimer
{
public:
    QtGoalWatchTimer();
    void start(std::chrono::milliseconds delay, std::function<void()> due) override;
    void stop() override;

private:
    QTimer m_timer;
    std::function<void()> m_due;
};

// The Codex goal sheet's state: the goal last read or returned, the start
// form, a change under way, and the watch that reads the goal again 2 s
// after each answer while the Codex run is active. The watch restarts when
// the run or its state changes and ends with the flow; a change runs on
// after the flow has gone.
class CodexGoalFlow : public QObject
{
    Q_OBJECT

public:
    using Snapshot = std::function<const Workspace *()>;
    using Read = std::function<QCoro::Task<codex_goal::Response>(std::string taskId, std::string runId)>;
    using Change = std::function<QCoro::Task<codex_goal::Response>(std::string taskId, std::string runId,
                                                                    std::int64_t expectedRevision,
                                                                    ops::GoalChange change)>;

    enum class Display { reading, form, noGoal, failed, goal };
    enum class Button { none, pause, resume, start };

    static constexpr std::chrono::milliseconds kWatchDelay{2000};
    static inline const QString kWaiting = QStringLiteral("Waiting for Codex to confirm the goal.");

    // Without a timer the watch waits on a QTimer.
    CodexGoalFlow(std::string taskId, Snapshot snapshot, Read read, Change change,
                  std::unique_ptr<GoalWatchTimer> timer = {}, QObject *parent = nullptr);
    ~CodexGoalFlow() override;

    // The sheet shows: the watch starts.
    void start();
    // A new snapshot: the watch restarts when the Codex run or its state changed.
    void snapshotChanged();
    // "Refresh": one read, not tied to the watch, its answer still checked
    // against the current run.
    void refresh();
    // "start", "pause" or "resume"; nothing while busy, without the task or
    // without a Codex run.
    void change(const std::string &action);
    void setObjective(const QString &objective);
    void setBudget(const QString &budget);

    const std::optional<codex_goal::Goal> &goal() const { return m_goal; }
    const QString &objective() const { return m_objective; }
    const QString &budget() const { return m_budget; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }

    const WorkItem *task() const;
    const AgentRun *run() const { return codexRun(m_snapshot(), m_taskId); }
    bool canChange() const { return canChangeGoal(m_snapshot(), m_taskId); }
    Display display() const;
    Button button() const;
    bool buttonEnabled() const;
    bool refreshEnabled() const { return !m_busy; }

signals:
    void changed();

private:
    // `watch`: the generation of the watch that asked, none for "Refresh".
    static QCoro::Task<> read(QPointer<CodexGoalFlow> self, std::optional<std::uint64_t> watch);
    static QCoro::Task<> watchFrom(QPointer<CodexGoalFlow> self, std::uint64_t generation);
    static QCoro::Task<> send(QPointer<CodexGoalFlow> self, Change change, std::string taskId, std::string runId,
                              std::int64_t revision, ops::GoalChange goalChange);
    void restartWatch();
    void waitThenRead(std::uint64_t generation);
    std::string watchIdentity() const;

    std::string m_taskId;
    Snapshot m_snapshot;
    Read m_read;
    Change m_change;
    std::unique_ptr<GoalWatchTimer> m_timer;
    std::uint64_t m_watchGeneration = 0;
    std::optional<std::string> m_identity;

    std::optional<codex_goal::Goal> m_goal;
    QString m_objective;
    QString m_budget;
    bool m_loaded = false;
    bool m_busy = false;
    std::optional<QString> m_status;
    std::optional<QString> m_error;
};

} // namespace quillmere::agenttools
