#include "model/WorkspaceStore.h"

#include "model/ModelLog.h"
#include "service/ServiceFailure.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {
const char *const kAgentConnectionMessage = "Connect MCP in Settings on your computer to use agents.";

// Freeing a large snapshot is a free or two for every field of every task:
// milliseconds at 10,000 tasks, more than a frame may spend. The snapshot a
// refresh replaces is freed on a worker thread; small ones where they are.
constexpr std::size_t kFreedElsewhereFromTasks = 1000;

void release(std::optional<Workspace> replaced)
{
    if (!replaced || replaced->tasks.size() < kFreedElsewhereFromTasks)
        return;
    auto held = std::make_shared<std::optional<Workspace>>(std::move(replaced));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}
} // namespace

WorkspaceStore::WorkspaceStore(std::unique_ptr<Service> service, Sleep sleep, QObject *parent)
    : QObject(parent), m_service(service.release()), m_sleep(std::move(sleep))
{
    m_service->setParent(this);
    connect(m_service, &Service::ready, this, &WorkspaceStore::serviceReady);
    connect(m_service, &Service::changed, this, [this] {
        ++m_changesHeard;
        scheduleRefreshForChange();
    });
    connect(m_service, &Service::backupChanged, this, &WorkspaceStore::backupChanged);
    connect(m_service, &Service::taskRun, this,
            [this](const std::string &task, std::optional<double>) { emit taskRunChanged(task); });
    connect(m_service, &Service::failed, this,
            [this](const ServiceFailure &failure) { workspaceConnectionFailed(failure.message); });
}

const std::vector<Board> &WorkspaceStore::boards() const
{
    static const std::vector<Board> none;
    return m_workspace ? m_workspace->boards : none;
}

const std::vector<WorkItem> &WorkspaceStore::tasks() const
{
    static const std::vector<WorkItem> none;
    return m_workspace ? m_workspace->tasks : none;
}

const WorkItem *WorkspaceStore::liveTask(const std::string &id) const
{
    for (const WorkItem &t : tasks()) {
        if (t.id == id && !t.deleted)
            return &t;
    }
    return nullptr;
}

std::optional<std::string> WorkspaceStore::selectedBoard() const
{
    return m_workspace ? std::optional(m_workspace->selectedBoard) : std::nullopt;
}

std::string WorkspaceStore::projectName(const std::string &boardId) const
{
    for (const Board &b : boards()) {
        if (b.id == boardId)
            return b.name;
    }
    return "Project";
}

void WorkspaceStore::requireAgentConnection() const
{
    if (!agentConnectionReady())
        throw ServiceFailure(error_code::mcpDisabled, kAgentConnectionMessage);
}

void WorkspaceStore::setStartupError(std::optional<std::string> error)
{
    assign(m_startupError, std::move(error), &WorkspaceStore::startupErrorChanged);
}

void WorkspaceStore::setWorkspaceLocked(bool locked)
{
    assign(m_workspaceLocked, locked, &WorkspaceStore::workspaceLockedChanged);
}

void WorkspaceStore::setWorkspaceReconnecting(bool reconnecting)
{
    assign(m_workspaceReconnecting, reconnecting, &WorkspaceStore::workspaceReconnectingChanged);
}

void WorkspaceStore::setWorkspaceServiceError(std::optional<std::string> error)
{
    assign(m_workspaceServiceError, std::move(error), &WorkspaceStore::workspaceServiceErrorChanged);
}

void WorkspaceStore::workspaceConnectionFailed(const std::string &message)
{
    setWorkspaceReconnecting(false);
    if (m_workspace)
        setWorkspaceServiceError(message);
    else
        setStartupError(message);
}

void WorkspaceStore::serviceReady()
{
    if (m_workspaceReconnecting || m_workspaceServiceError) {
        emit connectionChanged();
        emit reconnected();
    }
    setWorkspaceReconnecting(false);
    setWorkspaceServiceError(std::nullopt);
    setStartupError(std::nullopt);
    // A new child may hold anything: what was shown follows none of its
    // changes, and its whole workspace is read.
    ++m_changesHeard;
    m_snapshotNeeded = true;
    scheduleRefresh();
    emit ready();
}

QCoro::Task<> WorkspaceStore::refresh()
{
    QPointer<WorkspaceStore> self(this);
    const std::uint64_t ticket = ++m_refreshAsked;
    const std::uint64_t heard = m_changesHeard;
    std::optional<Workspace> snapshot = co_await call(ops::snapshot());
    if (!self)
        co_return;
    // Two refreshes can overlap (a write's own and a coalesced one); a reply
    // to an older request must not replace the newer snapshot already shown.
    if (ticket < self->m_refreshApplied)
        co_return;
    self->m_refreshApplied = ticket;
    self->m_changesShown = std::max(self->m_changesShown, heard);
    self->applySnapshot(std::move(snapshot));
}

QCoro::Task<> WorkspaceStore::refreshChanges()
{
    if (!m_workspace || !m_workspace->changes) {
        co_await refresh();
        co_return;
    }
    QPointer<WorkspaceStore> self(this);
    const std::uint64_t ticket = ++m_refreshAsked;
    const std::uint64_t heard = m_changesHeard;
    WorkspaceChanges changes = co_await call(ops::changesSince(*m_workspace->changes));
    if (!self || ticket < self->m_refreshApplied)
        co_return;
    // Replies come in the order asked: one to a later request has been
    // applied already, or what was held since is no older than the mark
    // these changes start from.
    const std::optional<pairwell::QuillmereTheme> previousTheme =
        self->m_workspace ? std::optional(self->m_workspace->theme) : std::nullopt;
    WorkspaceChange change{.whole = false, .tasks = taskChangesOf(changes)};
    const Applied applied = self->m_workspace ? applyChanges(*self->m_workspace, std::move(changes)) : Applied::refused;
    if (applied == Applied::refused) {
        co_await self->refresh();
        co_return;
    }
    self->m_refreshApplied = ticket;
    self->m_changesShown = std::max(self->m_changesShown, heard);
    change.whole = applied == Applied::changed;
    self->announce(applied == Applied::unchanged ? std::nullopt : std::optional(std::move(change)), previousTheme);
}

// Every view redraws on a new snapshot: one equal to the held one, as most
// refreshes after another client's change bring, changes nothing to show.
void WorkspaceStore::applySnapshot(std::optional<Workspace> snapshot)
{
    const std::optional<pairwell::QuillmereTheme> previousTheme =
        m_workspace ? std::optional(m_workspace->theme) : std::nullopt;
    const bool changed = snapshot != m_workspace;
    release(std::exchange(m_workspace, std::move(snapshot)));
    announce(changed ? std::optional(WorkspaceChange{}) : std::nullopt, previousTheme);
}

void WorkspaceStore::announce(std::optional<WorkspaceChange> change,
                              const std::optional<pairwell::QuillmereTheme> &previousTheme)
{
    if (change)
        emit workspaceChanged(*change);
    if (m_workspace && previousTheme != m_workspace->theme)
        emit themeChanged(m_workspace->theme);
    emit refreshed();
}

void WorkspaceStore::scheduleRefresh()
{
    m_refreshForced = true;
    scheduleRefreshForChange();
}

void WorkspaceStore::scheduleRefreshForChange()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    coalescedRefresh();
}

QCoro::Task<> WorkspaceStore::coalescedRefresh()
{
    QPointer<WorkspaceStore> self(this);
    const Sleep sleep = m_sleep;
    // What changed costs a row or two to read: it is read at once, after
    // the events already in hand. A whole snapshot waits for the burst,
    // but for the first, which the window waits for to show anything.
    const bool atOnce = !m_workspace || (!m_snapshotNeeded && m_workspace->changes);
    co_await sleep(atOnce ? std::chrono::milliseconds(0) : kRefreshDelay);
    if (!self)
        co_return;
    self->m_refreshPending = false;
    const bool forced = std::exchange(self->m_refreshForced, false);
    if (!forced && std::max(self->m_changesShown, self->m_changesAskedByWrite) >= self->m_changesHeard)
        co_return;
    try {
        if (std::exchange(self->m_snapshotNeeded, false))
            co_await self->refresh();
        else
            co_await self->refreshChanges();
    } catch (const ServiceFailure &failure) {
        if (self && !self->m_workspace && failure.code != error_code::serviceClosed)
            self->setStartupError(failure.description());
    } catch (...) {
        if (self && !self->m_workspace)
            self->setStartupError(describeFailure(std::current_exception()));
    }
}

QCoro::Task<> WorkspaceStore::refreshAfterWrite()
{
    QPointer<WorkspaceStore> self(this);
    m_changesAskedByWrite = std::max(m_changesAskedByWrite, m_changesHeard);
    try {
        co_await refreshChanges();
    } catch (const std::exception &error) {
        // The service has applied the write: reporting it as failed would
        // invite a duplicate on retry. The coalesced refresh tries again, and
        // a service that is really gone shows through the connection state.
        qCWarning(lcWorkspaceModel, "The refresh after a write failed: %s", describeFailure(error).c_str());
        if (self)
            self->scheduleRefresh();
    }
}

QCoro::Task<> WorkspaceStore::mutate(operation::Name name, json::Value input)
{
    if (name == operation::createTask) {
        // Named, not a temporary in the co_await: see "g++ 12 and coroutines"
        // in docs/architecture.md.
        ops::Request<ItemResponse, ops::Road::saveNewTask> request{.name = name, .input = std::move(input)};
        co_await saveNewTask(std::move(request));
        co_return;
    }
    co_await write<EmptyResponse>(name, std::move(input));
}

QCoro::Task<WorkItem> WorkspaceStore::saveNewTask(ops::Request<ItemResponse, ops::Road::saveNewTask> request)
{
    QPointer<WorkspaceStore> self(this);
    ops::keyUnlessKeyed(request.input);
    const operation::Name name = request.name;
    ItemResponse reply =
        co_await m_service->call<ItemResponse>(std::string(name), std::move(request.input), ops::timeoutFor(name));
    if (self) {
        self->scheduleRefresh();
        emit self->taskCreated(reply.task);
    }
    co_return reply.task;
}

QCoro::Task<> WorkspaceStore::preferences(json::Value values)
{
    if (!m_workspace)
        co_return;
    ops::keyUnlessKeyed(values);
    if (values.is_object())
        values["expectedRevision"] = m_workspace->preferencesRevision;
    ops::Mutate request = ops::setPreferences(std::move(values));
    co_await mutate(request.name, std::move(request.input));
}

QCoro::Task<std::optional<Connection>> WorkspaceStore::setConnection(bool enabled)
{
    QPointer<WorkspaceStore> self(this);
    std::optional<Connection> reply = co_await call(ops::setConnection(enabled));
    if (self)
        emit self->connectionChanged();
    co_return reply;
}

} // namespace quillmere

#include "moc_WorkspaceStore.cpp"
