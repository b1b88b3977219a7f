#include "model/WorkspaceModel.h"

#include "model/AgentChat.h"
#include "model/QuillmereReviewMilestone.h"
#include "model/ReviewPrompt.h"
#include "model/TaskAssistant.h"

#include <algorithm>

namespace quillmere {

namespace {

// The model becomes the part's parent, and so its owner.
template <class T> T *adopt(std::unique_ptr<T> part, QObject *owner)
{
    Q_ASSERT(part && !part->parent());
    T *adopted = part.release();
    adopted->setParent(owner);
    return adopted;
}

} // namespace

WorkspaceModel::WorkspaceModel(QString profile, Parts parts, QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_defaults(std::move(parts.defaults)),
      m_store(adopt(std::move(parts.store), this)), m_window(adopt(std::move(parts.window), this)),
      m_viewOptions(adopt(std::move(parts.viewOptions), this)), m_drafts(adopt(std::move(parts.drafts), this)),
      m_phoneCompanion(parts.phoneCompanion), m_reviewMilestone(nullptr), m_reviewPrompt(nullptr),
      m_onDeviceModel(std::move(parts.onDeviceModel)), m_agentChat(adopt(std::move(parts.agentChat), this)),
      m_taskAssistant(adopt(std::move(parts.taskAssistant), this))
{
    // Children go in the order they came: the phone host after the chat and
    // the assistant, the review prompt last.
    adopt(std::move(parts.phoneCompanionObject), this);
    m_reviewMilestone = adopt(std::move(parts.reviewMilestone), this);
    m_reviewPrompt = adopt(std::move(parts.reviewPrompt), this);
    m_reviewPrompt->setEligibility([this] { return canOfferOnboarding(); });
    connectService();
    watchReviewPrompt();
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::connectService()
{
    Service &service = m_store->service();
    connect(m_store, &WorkspaceStore::reconnected, this, [this] {
        if (const auto &selected = m_window->selection())
            m_store->announceTaskRunChange(*selected);
        m_drafts->flushAll();
    });
    connect(m_store, &WorkspaceStore::refreshed, this, &WorkspaceModel::reconcile);
    connect(m_store, &WorkspaceStore::taskCreated, this, [this](const WorkItem &task) {
        m_reviewMilestone->recordActivity();
        m_window->setCreatedTask(task);
    });
    connect(&service, &Service::chatActivity, m_agentChat, &AgentChat::record);
    // Stopping a chat request that fails says so as any action's failure does.
    connect(m_agentChat, &AgentChat::stopFailed, this,
            [this](const std::string &message) { m_window->setNotice(Notice::make(kNoticeTitle, message)); });
    connect(&service, &Service::conversationReset, m_drafts, &ConversationDrafts::reset);
    // Only a restore resets the conversations, and it replaces every task:
    // the new-task card would offer one that is gone.
    connect(&service, &Service::conversationReset, m_window, [this] { m_window->setCreatedTask(std::nullopt); });
    // One request went wrong, not the service: it stays connected.
    connect(&service, &Service::requestFailed, this,
            [this](const ServiceFailure &failure) { m_window->setNotice(Notice::make(kNoticeTitle, failure.message)); });
}

void WorkspaceModel::watchReviewPrompt()
{
    connect(m_store, &WorkspaceStore::workspaceChanged, m_reviewPrompt, &ReviewPrompt::reconsider);
    connect(m_store, &WorkspaceStore::startupErrorChanged, m_reviewPrompt, &ReviewPrompt::reconsider);
    for (auto changed : {&WindowState::isWorkspaceWindowActiveChanged, &WindowState::sheetChanged,
                         &WindowState::noticeChanged, &WindowState::draftDirtyChanged,
                         &WindowState::isQuickAddingChanged, &WindowState::createdTaskChanged})
        connect(m_window, changed, m_reviewPrompt, &ReviewPrompt::reconsider);
    connect(m_window, &WindowState::onboardingActiveChanged, m_reviewPrompt, &ReviewPrompt::reconsider);
    connect(m_reviewPrompt, &ReviewPrompt::invite, this,
            [this] { m_window->setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review)); });
}

// After each refresh the window follows the snapshot: sheets that need the
// agent connection close without it, a vanished project or task is left,
// and a task link that came before the first snapshot opens.
void WorkspaceModel::reconcile()
{
    WindowState &window = *m_window;
    if (!m_store->agentConnectionReady()) {
        const auto &sheet = window.sheet();
        if (sheet && sheet->is(WorkspaceSheet::Plain::agentChat)) {
            window.setSheet(std::nullopt);
        } else if (sheet && sheet->is(WorkspaceSheet::Plain::send)) {
            window.setSheet(std::nullopt);
            window.setPendingSend(std::nullopt);
        }
    }
    if (window.page().isBoard() && !board())
        window.setPage(WorkspacePage::dashboard());
    if (window.selection() && !liveTask(*window.selection()))
        window.setSelection(std::nullopt);
    if (auto link = m_window->takePendingTaskLink())
        openTaskLink(*link);
}

const Board *WorkspaceModel::board() const
{
    if (!m_window->page().isBoard())
        return nullptr;
    for (const Board &b : m_store->boards()) {
        if (b.id == m_window->page().boardId)
            return &b;
    }
    return nullptr;
}

std::optional<std::string> WorkspaceModel::boardId() const
{
    const Board *shown = board();
    return shown ? std::optional(shown->id) : std::nullopt;
}

void WorkspaceModel::perform(std::function<QCoro::Task<>()> action)
{
    [](QPointer<WorkspaceModel> self, std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await action();
        } catch (...) {
            error = std::current_exception();
        }
        if (error && self)
            self->show(error);
    }(QPointer<WorkspaceModel>(this), std::move(action));
}

void WorkspaceModel::show(const std::exception &error)
{
    m_window->setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

void WorkspaceModel::show(std::exception_ptr error)
{
    m_window->setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

void WorkspaceModel::enqueue(const ops::Enqueue &request, Service::Completion completion)
{
    m_store->service().enqueue(std::string(request.name), request.input, std::move(completion), ops::timeoutFor(request.name));
}

bool WorkspaceModel::hasActiveAgentRun() const
{
    const auto &workspace = m_store->workspace();
    if (!workspace)
        return false;
    const auto &runs = workspace->agentRuns;
    return std::any_of(runs.begin(), runs.end(), [](const AgentRun &run) { return run.isActive(); });
}

bool WorkspaceModel::canOfferOnboarding() const
{
    const WindowState &window = *m_window;
    return window.isWorkspaceWindowActive() && defaults() && m_store->workspace() && !m_store->startupError()
           && !window.sheet() && !window.notice() && !window.draftDirty() && !window.isQuickAdding()
           && !m_agentChat->busy() && !window.onboardingActive() && !window.createdTask() && !hasActiveAgentRun();
}

void WorkspaceModel::userActed()
{
    m_reviewPrompt->userActed();
}

} // namespace quillmere

#include "moc_WorkspaceModel.cpp"
