#include "model/WorkspaceModel.h"

#include "model/AgentChat.h"
#include "model/PhoneCompanion.h"
#include "model/QuillmereReviewMilestone.h"
#include "model/ReviewPrompt.h"
#include "model/TaskAssistant.h"
#include "service/ServiceEnvironment.h"

#include <QSettings>
#include <qcoro/qcorotimer.h>

#include <algorithm>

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
    : QObject(parent), m_profile(std::move(profile)),
      m_defaults(useDefaults ? (setup.defaults ? std::move(setup.defaults) : userDefaults()) : nullptr)
{
    const Sleep sleep = setup.sleep ? std::move(setup.sleep) : Sleep(sleepOnTimer);
    m_store = new WorkspaceStore(setup.service ? std::move(setup.service) : std::make_unique<Service>(), sleep, this);
    m_window = new WindowState(m_defaults.get(), this);
    m_viewOptions = new BoardViewOptions(m_defaults.get(), this);
    m_drafts = new ConversationDrafts(m_store->service(), this);
    m_agentChat = new AgentChat(m_profile, this);
    m_taskAssistant = new TaskAssistant(m_profile, this);
    m_phoneCompanion = new PhoneCompanion(
        m_profile, !useDefaults, setup.developmentCloud.value_or(DevelopmentCloudControls::isEnabled(m_profile)), this);
    m_reviewMilestone = new QuillmereReviewMilestone(m_defaults.get(), this);
    m_reviewPrompt = new ReviewPrompt(*m_reviewMilestone, [this] { return canOfferOnboarding(); }, sleep, this);
    announceParts();
    connectService(useDefaults);
    watchReviewPrompt();
}

WorkspaceModel::~WorkspaceModel() = default;

// Each part's change is announced as the model's own, so views connect to
// the façade whichever part holds the value.
void WorkspaceModel::announceParts()
{
    const auto relay = [this](auto *part, auto partSignal, auto modelSignal) {
        connect(part, partSignal, this, modelSignal);
    };
    relay(m_store, &WorkspaceStore::workspaceChanged, &WorkspaceModel::workspaceChanged);
    relay(m_store, &WorkspaceStore::startupErrorChanged, &WorkspaceModel::startupErrorChanged);
    relay(m_store, &WorkspaceStore::workspaceLockedChanged, &WorkspaceModel::workspaceLockedChanged);
    relay(m_store, &WorkspaceStore::workspaceReconnectingChanged, &WorkspaceModel::workspaceReconnectingChanged);
    relay(m_store, &WorkspaceStore::workspaceServiceErrorChanged, &WorkspaceModel::workspaceServiceErrorChanged);
    relay(m_store, &WorkspaceStore::connectionSignalChanged, &WorkspaceModel::connectionSignalChanged);
    relay(m_store, &WorkspaceStore::backupSignalChanged, &WorkspaceModel::backupSignalChanged);
    relay(m_store, &WorkspaceStore::taskRunSignalsChanged, &WorkspaceModel::taskRunSignalsChanged);
    relay(m_window, &WindowState::pageChanged, &WorkspaceModel::pageChanged);
    relay(m_window, &WindowState::showsSidebarChanged, &WorkspaceModel::showsSidebarChanged);
    relay(m_window, &WindowState::sheetChanged, &WorkspaceModel::sheetChanged);
    relay(m_window, &WindowState::selectionChanged, &WorkspaceModel::selectionChanged);
    relay(m_window, &WindowState::searchChanged, &WorkspaceModel::searchChanged);
    relay(m_window, &WindowState::workspaceSearchQueryChanged, &WorkspaceModel::workspaceSearchQueryChanged);
    relay(m_window, &WindowState::noticeChanged, &WorkspaceModel::noticeChanged);
    relay(m_window, &WindowState::bannerChanged, &WorkspaceModel::bannerChanged);
    relay(m_window, &WindowState::createdTaskChanged, &WorkspaceModel::createdTaskChanged);
    relay(m_window, &WindowState::isQuickAddingChanged, &WorkspaceModel::isQuickAddingChanged);
    relay(m_window, &WindowState::isWorkspaceWindowKeyChanged, &WorkspaceModel::isWorkspaceWindowKeyChanged);
    relay(m_window, &WindowState::draftDirtyChanged, &WorkspaceModel::draftDirtyChanged);
    relay(m_window, &WindowState::pendingSendChanged, &WorkspaceModel::pendingSendChanged);
    relay(m_window, &WindowState::undoTrashChanged, &WorkspaceModel::undoTrashChanged);
    relay(m_window, &WindowState::linkedPromptChanged, &WorkspaceModel::linkedPromptChanged);
    relay(m_viewOptions, &BoardViewOptions::optionsChanged, &WorkspaceModel::optionsChanged);
    relay(m_drafts, &ConversationDrafts::submissionsChanged, &WorkspaceModel::taskConversationSubmissionsChanged);
    relay(m_drafts, &ConversationDrafts::epochChanged, &WorkspaceModel::conversationEpochChanged);
    connect(m_window, &WindowState::onboardingActiveChanged, this, [this](bool active) {
        emit onboardingActiveChanged();
        if (onboardingVisibilityChanged)
            onboardingVisibilityChanged(active);
    });
}

void WorkspaceModel::connectService(bool useDefaults)
{
    Service &service = m_store->service();
    connect(m_store, &WorkspaceStore::reconnected, this, [this] {
        if (const auto &selected = selection())
            m_store->raiseTaskRunSignal(*selected);
        m_drafts->flushAll();
    });
    connect(m_store, &WorkspaceStore::ready, this, [this, useDefaults] {
        if (useDefaults || m_phoneCompanion->usesDevelopmentCloud())
            m_phoneCompanion->start(m_store->service());
    });
    connect(m_store, &WorkspaceStore::refreshed, this, &WorkspaceModel::reconcile);
    connect(m_store, &WorkspaceStore::themeChanged, this, [this](pairwell::QuillmereTheme theme) {
        if (appearanceChanged)
            appearanceChanged(theme);
    });
    connect(m_store, &WorkspaceStore::taskCreated, this, [this](const WorkItem &task) {
        m_reviewMilestone->recordActivity();
        setCreatedTask(task);
    });
    connect(&service, &Service::chatActivity, m_agentChat, &AgentChat::record);
    connect(&service, &Service::conversationReset, m_drafts, &ConversationDrafts::reset);
    // One request went wrong, not the service: it stays connected.
    connect(&service, &Service::requestFailed, this,
            [this](const ServiceFailure &failure) { setNotice(Notice::make(kNoticeTitle, failure.message)); });
}

void WorkspaceModel::watchReviewPrompt()
{
    for (auto changed : {&WorkspaceModel::isWorkspaceWindowKeyChanged, &WorkspaceModel::workspaceChanged,
                         &WorkspaceModel::startupErrorChanged, &WorkspaceModel::sheetChanged,
                         &WorkspaceModel::noticeChanged, &WorkspaceModel::draftDirtyChanged,
                         &WorkspaceModel::isQuickAddingChanged, &WorkspaceModel::onboardingActiveChanged,
                         &WorkspaceModel::createdTaskChanged})
        connect(this, changed, m_reviewPrompt, &ReviewPrompt::reconsider);
    connect(m_reviewPrompt, &ReviewPrompt::invite, this,
            [this] { setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review)); });
}

// After each refresh the window follows the snapshot: sheets that need the
// agent connection close without it, a vanished project or task is left,
// and a task link that came before the first snapshot opens.
void WorkspaceModel::reconcile()
{
    if (!m_store->agentConnectionReady()) {
        if (sheet() && sheet()->is(WorkspaceSheet::Plain::agentChat)) {
            setSheet(std::nullopt);
        } else if (sheet() && sheet()->is(WorkspaceSheet::Plain::send)) {
            setSheet(std::nullopt);
            setPendingSend(std::nullopt);
        }
    }
    if (page().isBoard() && !board())
        setPage(WorkspacePage::dashboard());
    if (selection() && !liveTask(*selection()))
        setSelection(std::nullopt);
    if (auto link = m_window->takePendingTaskLink())
        openTaskLink(*link);
}

const Board *WorkspaceModel::board() const
{
    if (!workspace() || !page().isBoard())
        return nullptr;
    for (const Board &b : workspace()->boards) {
        if (b.id == page().boardId)
            return &b;
    }
    return nullptr;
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
    setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

void WorkspaceModel::show(std::exception_ptr error)
{
    setNotice(Notice::make(kNoticeTitle, describeFailure(error)));
}

void WorkspaceModel::enqueue(const ops::Enqueue &request, Service::Completion completion)
{
    service().enqueue(std::string(request.name), request.input, std::move(completion), ops::timeoutFor(request.name));
}

bool WorkspaceModel::hasActiveAgentRun() const
{
    if (!workspace())
        return false;
    const auto &runs = workspace()->agentRuns;
    return std::any_of(runs.begin(), runs.end(), [](const AgentRun &run) { return run.isActive(); });
}

bool WorkspaceModel::canOfferOnboarding() const
{
    return isWorkspaceWindowKey() && defaults() && workspace() && !startupError() && !sheet() && !notice()
           && !draftDirty() && !isQuickAdding() && !m_agentChat->busy() && !onboardingActive() && !createdTask()
           && !hasActiveAgentRun();
}

} // namespace quillmere
