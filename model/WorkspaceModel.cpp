#include "model/WorkspaceModel.h"

#include "model/AgentChat.h"
#include "model/MacTaskAssistant.h"
#include "model/PhoneCompanion.h"
#include "service/ServiceEnvironment.h"
#include "model/QuillmereReviewMilestone.h"

#include <QSettings>
#include <qcoro/qcorotimer.h>

namespace quillmere {

namespace {

std::unique_ptr<QSettings> userDefaults()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                                       QStringLiteral("Quillmere"));
}

QCoro::Task<> sleepOnTimer(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
}

} // namespace

WorkspaceModel::WorkspaceModel(QString profile, bool useDefaults, QObject *parent)
    : WorkspaceModel(std::move(profile), useDefaults, Setup{}, parent)
{
}

WorkspaceModel::WorkspaceModel(QString profile, bool useDefaults, Setup setup, QObject *parent)
    : QObject(parent), m_service(setup.service ? setup.service.release() : new Service()),
      m_profile(std::move(profile)), m_phoneCompanion(nullptr),
      m_defaults(useDefaults ? (setup.defaults ? std::move(setup.defaults) : userDefaults()) : nullptr),
      m_reviewMilestone(nullptr), m_agentChat(nullptr), m_taskAssistant(nullptr),
      m_sleep(setup.sleep ? std::move(setup.sleep) : Sleep(sleepOnTimer))
{
    m_service->setParent(this);
    m_agentChat = new AgentChat(m_profile, this);
    m_taskAssistant = new MacTaskAssistant(m_profile, this);
    m_phoneCompanion = new PhoneCompanion(
        m_profile, !useDefaults, setup.developmentCloud.value_or(DevelopmentCloudControls::isEnabled(m_profile)), this);
    m_reviewMilestone = new QuillmereReviewMilestone(m_defaults.get(), this);
    loadOptions();
    installServiceCallbacks(useDefaults);
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::setPage(WorkspacePage page)
{
    assign(m_page, std::move(page), &WorkspaceModel::pageChanged);
}

void WorkspaceModel::setShowsSidebar(bool shows)
{
    assign(m_showsSidebar, shows, &WorkspaceModel::showsSidebarChanged);
}

void WorkspaceModel::setSheet(std::optional<WorkspaceSheet> sheet)
{
    m_sheet = std::move(sheet);
    emit sheetChanged();
}

void WorkspaceModel::setSelection(std::optional<std::string> id)
{
    assign(m_selection, std::move(id), &WorkspaceModel::selectionChanged);
}

void WorkspaceModel::setSearch(std::string text)
{
    assign(m_search, std::move(text), &WorkspaceModel::searchChanged);
}

void WorkspaceModel::setWorkspaceSearchQuery(std::string query)
{
    assign(m_workspaceSearchQuery, std::move(query), &WorkspaceModel::workspaceSearchQueryChanged);
}

void WorkspaceModel::setNotice(std::optional<Notice> notice)
{
    m_notice = std::move(notice);
    emit noticeChanged();
}

void WorkspaceModel::setStartupError(std::optional<std::string> error)
{
    assign(m_startupError, std::move(error), &WorkspaceModel::startupErrorChanged);
}

void WorkspaceModel::setWorkspaceLocked(bool locked)
{
    assign(m_workspaceLocked, locked, &WorkspaceModel::workspaceLockedChanged);
}

void WorkspaceModel::setWorkspaceReconnecting(bool reconnecting)
{
    assign(m_workspaceReconnecting, reconnecting, &WorkspaceModel::workspaceReconnectingChanged);
}

void WorkspaceModel::setWorkspaceServiceError(std::optional<std::string> error)
{
    assign(m_workspaceServiceError, std::move(error), &WorkspaceModel::workspaceServiceErrorChanged);
}

void WorkspaceModel::setBanner(std::optional<std::string> banner)
{
    assign(m_banner, std::move(banner), &WorkspaceModel::bannerChanged);
}

void WorkspaceModel::setCreatedTask(std::optional<WorkItem> task)
{
    assign(m_createdTask, std::move(task), &WorkspaceModel::createdTaskChanged);
}

void WorkspaceModel::setIsQuickAdding(bool adding)
{
    assign(m_isQuickAdding, adding, &WorkspaceModel::isQuickAddingChanged);
}

void WorkspaceModel::setIsWorkspaceWindowKey(bool key)
{
    assign(m_isWorkspaceWindowKey, key, &WorkspaceModel::isWorkspaceWindowKeyChanged);
}

void WorkspaceModel::setDraftDirty(bool dirty)
{
    assign(m_draftDirty, dirty, &WorkspaceModel::draftDirtyChanged);
}

void WorkspaceModel::setPendingSend(std::optional<PendingSend> send)
{
    m_pendingSend = std::move(send);
    emit pendingSendChanged();
}

void WorkspaceModel::setOptions(ViewOptionsMap options)
{
    m_options = std::move(options);
    emit optionsChanged();
}

void WorkspaceModel::setUndoTrash(std::optional<WorkItem> task)
{
    assign(m_undoTrash, std::move(task), &WorkspaceModel::undoTrashChanged);
}

void WorkspaceModel::raiseConnectionSignal()
{
    ++m_connectionSignal;
    emit connectionSignalChanged();
}

std::int64_t WorkspaceModel::taskRunSignal(const std::string &taskId) const
{
    const auto it = m_taskRunSignals.find(taskId);
    return it == m_taskRunSignals.end() ? 0 : it->second;
}

void WorkspaceModel::setTaskConversationSubmissions(std::map<std::string, TaskConversationSubmission> submissions)
{
    m_submissions = std::move(submissions);
    emit taskConversationSubmissionsChanged();
}

void WorkspaceModel::setTaskConversationSubmission(const std::string &taskId,
                                                   std::optional<TaskConversationSubmission> entry)
{
    if (entry)
        m_submissions[taskId] = std::move(*entry);
    else
        m_submissions.erase(taskId);
    emit taskConversationSubmissionsChanged();
}

void WorkspaceModel::setLinkedPrompt(std::optional<pairwell::QuillmereTaskLink> link)
{
    assign(m_linkedPrompt, std::move(link), &WorkspaceModel::linkedPromptChanged);
}

void WorkspaceModel::setOnboardingActive(bool active)
{
    if (m_onboardingActive == active)
        return;
    m_onboardingActive = active;
    emit onboardingActiveChanged();
    if (onboardingVisibilityChanged)
        onboardingVisibilityChanged(active);
}

const std::vector<Board> &WorkspaceModel::boards() const
{
    static const std::vector<Board> none;
    return m_workspace ? m_workspace->boards : none;
}

const std::vector<WorkItem> &WorkspaceModel::tasks() const
{
    static const std::vector<WorkItem> none;
    return m_workspace ? m_workspace->tasks : none;
}

const Board *WorkspaceModel::board() const
{
    if (!m_workspace || !m_page.isBoard())
        return nullptr;
    for (const Board &b : m_workspace->boards) {
        if (b.id == m_page.boardId)
            return &b;
    }
    return nullptr;
}

const WorkItem *WorkspaceModel::liveTask(const std::string &id) const
{
    for (const WorkItem &t : tasks()) {
        if (t.id == id && !t.deleted)
            return &t;
    }
    return nullptr;
}

// Service events.

void WorkspaceModel::installServiceCallbacks(bool useDefaults)
{
    connect(m_service, &Service::ready, this, [this, useDefaults] { serviceReady(useDefaults); });
    connect(m_service, &Service::changed, this, &WorkspaceModel::scheduleRefresh);
    connect(m_service, &Service::backupChanged, this, [this] {
        ++m_backupSignal;
        emit backupSignalChanged();
    });
    connect(m_service, &Service::chatActivity, m_agentChat, &AgentChat::record);
    connect(m_service, &Service::taskRun, this,
            [this](const std::string &task, std::optional<double>) { raiseTaskRunSignal(task); });
    connect(m_service, &Service::conversationReset, this, &WorkspaceModel::conversationReset);
    connect(m_service, &Service::failed, this,
            [this](const ServiceFailure &failure) { workspaceConnectionFailed(failure.message); });
    // One request went wrong, not the service: it stays connected.
    connect(m_service, &Service::requestFailed, this,
            [this](const ServiceFailure &failure) { setNotice(Notice::make(kNoticeTitle, failure.message)); });
}

void WorkspaceModel::serviceReady(bool useDefaults)
{
    if (m_workspaceReconnecting || m_workspaceServiceError) {
        raiseConnectionSignal();
        if (m_selection)
            raiseTaskRunSignal(*m_selection);
        std::vector<std::string> ids;
        for (const auto &[taskId, draft] : m_pendingDrafts)
            ids.push_back(taskId);
        for (const std::string &taskId : ids) {
            if (!m_submissions.contains(taskId) && m_service->isReady() && m_pendingDrafts.contains(taskId))
                sendDraft(taskId, {});
        }
    }
    setWorkspaceReconnecting(false);
    setWorkspaceServiceError(std::nullopt);
    setStartupError(std::nullopt);
    scheduleRefresh();
    if (useDefaults || m_phoneCompanion->usesDevelopmentCloud())
        m_phoneCompanion->start(*m_service);
}

void WorkspaceModel::raiseTaskRunSignal(const std::string &taskId)
{
    ++m_taskRunSignals[taskId];
    emit taskRunSignalsChanged();
}

void WorkspaceModel::conversationReset()
{
    setTaskConversationSubmissions({});
    m_pendingDrafts.clear();
    ++m_conversationEpoch;
    emit conversationEpochChanged();
}

void WorkspaceModel::workspaceConnectionFailed(const std::string &message)
{
    setWorkspaceReconnecting(false);
    if (m_workspace)
        setWorkspaceServiceError(message);
    else
        setStartupError(message);
}

// Snapshot reload.

QCoro::Task<> WorkspaceModel::refresh()
{
    QPointer<WorkspaceModel> self(this);
    const std::uint64_t ticket = ++m_refreshAsked;
    std::optional<Workspace> snapshot = co_await send(ops::snapshot());
    if (!self)
        co_return;
    // Two refreshes can overlap (a write's own and a coalesced one); a reply
    // to an older request must not replace the newer snapshot already shown.
    if (ticket < self->m_refreshApplied)
        co_return;
    self->m_refreshApplied = ticket;
    self->applySnapshot(std::move(snapshot));
}

void WorkspaceModel::applySnapshot(std::optional<Workspace> snapshot)
{
    const std::optional<pairwell::QuillmereTheme> previousTheme =
        m_workspace ? std::optional(m_workspace->theme) : std::nullopt;
    m_workspace = std::move(snapshot);
    emit workspaceChanged();

    if (!(m_workspace && m_workspace->agentConnectionReady == true)) {
        if (m_sheet && m_sheet->is(WorkspaceSheet::Plain::agentChat)) {
            setSheet(std::nullopt);
        } else if (m_sheet && m_sheet->is(WorkspaceSheet::Plain::send)) {
            setSheet(std::nullopt);
            setPendingSend(std::nullopt);
        }
    }
    if (m_workspace && previousTheme != m_workspace->theme && appearanceChanged)
        appearanceChanged(m_workspace->theme);
    if (m_page.isBoard() && !board())
        setPage(WorkspacePage::dashboard());
    if (m_selection && !liveTask(*m_selection))
        setSelection(std::nullopt);
    if (m_pendingTaskLink) {
        const pairwell::QuillmereTaskLink link = *std::exchange(m_pendingTaskLink, std::nullopt);
        openTaskLink(link);
    }
}

void WorkspaceModel::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    coalescedRefresh();
}

QCoro::Task<> WorkspaceModel::coalescedRefresh()
{
    QPointer<WorkspaceModel> self(this);
    const Sleep sleep = m_sleep;
    co_await sleep(kRefreshDelay);
    if (!self)
        co_return;
    self->m_refreshPending = false;
    try {
        co_await self->refresh();
    } catch (const ServiceFailure &failure) {
        if (self && !self->m_workspace && failure.code != ServiceFailure::kClosedCode)
            self->setStartupError(failure.description());
    } catch (...) {
        if (self && !self->m_workspace)
            self->setStartupError(describeFailure(std::current_exception()));
    }
}

} // namespace quillmere
