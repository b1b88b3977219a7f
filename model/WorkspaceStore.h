#pragma once

#include "pairwell/theme/QuillmereTheme.h"
#include "service/Service.h"
#include "service/ops/Operations.h"
#include "service/records/Workspace.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// What a `workspaceChanged` brings. Unless `whole` (anything at all may have
// changed), only `tasks` changed, each as the service's change log names it
// (a removed one whole, by going), the rest of the workspace as it was.
struct WorkspaceChange
{
    bool whole = true;
    std::vector<TaskChange> tasks;
};

// The workspace as the service last sent it, and the road of every write to
// it: the snapshot with its coalesced refresh, the writes that add a request
// key and refresh after they succeed, the state of the connection to the
// service, and the notices that tell views to load their own data again.
class WorkspaceStore : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds kRefreshDelay{55};

    WorkspaceStore(std::unique_ptr<Service> service, Sleep sleep, QObject *parent = nullptr);

    Service &service() const { return *m_service; }

    // The snapshot; announced only when a refresh brings a different one.
    const std::optional<Workspace> &workspace() const { return m_workspace; }
    const std::vector<Board> &boards() const;
    const std::vector<WorkItem> &tasks() const;
    // The first task with the id that is not in the trash.
    const WorkItem *liveTask(const std::string &id) const;
    // The project the snapshot has chosen; none without a snapshot.
    std::optional<std::string> selectedBoard() const;
    // "Project" for a project the snapshot does not hold.
    std::string projectName(const std::string &boardId) const;
    bool agentConnectionReady() const { return m_workspace && m_workspace->agentConnectionReady == true; }
    // Throws ServiceFailure "MCP_DISABLED" unless the agent connection is ready.
    void requireAgentConnection() const;

    // The connection to the service.
    const std::optional<std::string> &startupError() const { return m_startupError; }
    void setStartupError(std::optional<std::string> error);
    bool workspaceLocked() const { return m_workspaceLocked; }
    void setWorkspaceLocked(bool locked);
    bool workspaceReconnecting() const { return m_workspaceReconnecting; }
    void setWorkspaceReconnecting(bool reconnecting);
    const std::optional<std::string> &workspaceServiceError() const { return m_workspaceServiceError; }
    void setWorkspaceServiceError(std::optional<std::string> error);
    // Before the first snapshot the failure is the start-up's, after it the
    // running service's.
    void workspaceConnectionFailed(const std::string &message);
    // The user asked to open the workspace again; the app, which starts the
    // service, answers `retryRequested`.
    void requestRetry() { emit retryRequested(); }

    // Tells every view that loads its own data of the agent connection, or
    // of one task's runs, to load it again.
    void announceConnectionChange() { emit connectionChanged(); }
    void announceTaskRunChange(const std::string &taskId) { emit taskRunChanged(taskId); }

    // Asks for "snapshot"; a reply older than the snapshot already applied
    // is dropped.
    QCoro::Task<> refresh();
    // Asks only for what changed since the workspace held ("changes_since")
    // and applies it; a snapshot when none is held, or when the service's
    // change log cannot tell (the app fell too far behind, or the service
    // keeps another workspace). The workspace then equals a snapshot read at
    // the same moment.
    QCoro::Task<> refreshChanges();
    // At most one refresh waits at a time; it runs 55 ms after the first ask
    // when it reads a snapshot over one already shown (the service started
    // again), and once the events in hand are read when it reads only the
    // changes or the first snapshot. Asked through here it
    // always reads; asked by the service's "changed" it reads nothing when
    // the workspace shown already follows every "changed" heard (see
    // m_changesHeard).
    void scheduleRefresh();
    bool refreshPending() const { return m_refreshPending; }

    // Write paths. `write` keys an input that has no "requestKey"
    // (ops::keyUnlessKeyed), calls the service and awaits the refresh of its
    // changes (refreshChanges); a refresh
    // that fails after the write succeeded leaves the write a success (the
    // coalesced refresh tries again). `mutate` sends "create_task" through
    // saveNewTask and anything else as a write whose reply is not read.
    // Views name their operation through WorkspaceModel::send with a request
    // of the operation table.
    template <class Reply> QCoro::Task<Reply> write(operation::Name name, json::Value input);
    QCoro::Task<> mutate(operation::Name name, json::Value input);
    // "create_task" or "capture_task", as ops::createTask or ops::captureTask
    // built it.
    QCoro::Task<WorkItem> saveNewTask(ops::Request<ItemResponse, ops::Road::saveNewTask> request);
    // "set_preferences" against the snapshot's preferences revision; nothing
    // without a snapshot.
    QCoro::Task<> preferences(json::Value values);
    // Switches the agent connection and tells every view that shows it. The
    // reply may be null: the views read it again then.
    QCoro::Task<std::optional<Connection>> setConnection(bool enabled);
    template <class Reply> QCoro::Task<Reply> call(ops::Call<Reply> request)
    {
        return m_service->call<Reply>(std::string(request.name), std::move(request.input),
                                      ops::timeoutFor(request.name));
    }

signals:
    void workspaceChanged(const quillmere::WorkspaceChange &change);
    // After every applied snapshot, changed or not.
    void refreshed();
    // The snapshot's theme arrived or changed.
    void themeChanged(pairwell::QuillmereTheme theme);
    void startupErrorChanged();
    void workspaceLockedChanged();
    void workspaceReconnectingChanged();
    void workspaceServiceErrorChanged();
    // The agent connection changed: switched, or the service came back.
    void connectionChanged();
    // The service's backups changed.
    void backupChanged();
    // A run of this task changed, or its conversation may have missed events.
    void taskRunChanged(const std::string &taskId);
    // The service is ready: after a reconnection or a service error,
    // `reconnected` came just before.
    void ready();
    void reconnected();
    // "create_task" or "capture_task" made this task.
    void taskCreated(const WorkItem &task);
    void retryRequested();

private:
    void serviceReady();
    void scheduleRefreshForChange();
    QCoro::Task<> coalescedRefresh();
    void applySnapshot(std::optional<Workspace> snapshot);
    void announce(std::optional<WorkspaceChange> change, const std::optional<pairwell::QuillmereTheme> &previousTheme);
    QCoro::Task<> refreshAfterWrite();

    template <class T, class Signal> void assign(T &field, T value, Signal changed)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    Service *m_service; // a child: outlives every QPointer guard of this store
    Sleep m_sleep;
    bool m_refreshPending = false;
    std::uint64_t m_refreshAsked = 0;   // tickets of snapshot and changes requests
    std::uint64_t m_refreshApplied = 0; // the ticket of the reply shown
    bool m_refreshForced = false;       // a waiting refresh was asked through scheduleRefresh
    bool m_snapshotNeeded = false; // the service (re)started: the waiting refresh reads it whole
    // "changed" events (and service starts) heard, and how many of them the
    // snapshot shown was asked after. The service writes a change's
    // "changed" after its commit and before the reply of the request that
    // made it, so a snapshot asked after hearing it shows the change: the
    // refresh a write's own "changed" schedules finds nothing new to read.
    std::uint64_t m_changesHeard = 0;
    std::uint64_t m_changesShown = 0;
    // The most a write's own refresh, asked and not yet failed, will show:
    // the refresh its "changed" scheduled need not read a second snapshot
    // while the first is still on its way (a failed one schedules another).
    std::uint64_t m_changesAskedByWrite = 0;

    std::optional<Workspace> m_workspace;
    std::optional<std::string> m_startupError;
    bool m_workspaceLocked = false;
    bool m_workspaceReconnecting = false;
    std::optional<std::string> m_workspaceServiceError;
};

template <class Reply> QCoro::Task<Reply> WorkspaceStore::write(operation::Name name, json::Value input)
{
    QPointer<WorkspaceStore> self(this);
    ops::keyUnlessKeyed(input);
    Reply reply = co_await m_service->call<Reply>(std::string(name), std::move(input), ops::timeoutFor(name));
    if (self)
        co_await self->refreshAfterWrite();
    co_return reply;
}

} // namespace quillmere
