#pragma once

#include "model/BoardColumns.h"
#include "model/BoardViewOptions.h"
#include "model/ConversationDrafts.h"
#include "model/ModelRecords.h"
#include "model/Operations.h"
#include "model/ViewOptions.h"
#include "model/WindowState.h"
#include "model/WorkspacePage.h"
#include "model/WorkspaceSheet.h"
#include "model/WorkspaceStore.h"
#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "pairwell/theme/QuillmereTheme.h"
#include "service/Service.h"
#include "service/records/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;
class QuillmereReviewMilestone;

namespace quillmere {

class AgentChat;
class PhoneCompanion;
class ReviewPrompt;
class TaskAssistant;
struct WorkspaceSearchHit;

// The one store of the main window, as its views see it. It is a façade over
// parts that each own one concern, and that new state joins rather than this
// class: the store (the snapshot, its refresh and every write), the window
// state (page, sheet, selection, notices, banners, onboarding), the board
// view options with their persistence, and the conversation drafts. The
// façade keeps the operations that join them (navigation, moves, trash,
// sends) and announces each part's changes as its own. Lives on the GUI
// thread.
class WorkspaceModel : public QObject
{
    Q_OBJECT

public:
    using Sleep = WorkspaceStore::Sleep;

    // What tests replace; the application passes nothing.
    struct Setup
    {
        std::unique_ptr<Service> service;     // default: a Service of the installed bundle
        std::unique_ptr<QSettings> defaults;  // used only with useDefaults; default: the user's settings
        Sleep sleep;                          // default: a timer
        std::optional<bool> developmentCloud; // default: the profile's development iCloud gate
    };

    static constexpr std::chrono::milliseconds kRefreshDelay = WorkspaceStore::kRefreshDelay;
    static constexpr const char *kUnsavedChanges = WindowState::kUnsavedChanges;
    static constexpr const char *kNoticeTitle = "Quillmere";

    // Does not start the service: the shell connects to its exit first.
    WorkspaceModel(QString profile, bool useDefaults, QObject *parent = nullptr);
    WorkspaceModel(QString profile, bool useDefaults, Setup setup, QObject *parent = nullptr);
    ~WorkspaceModel() override;

    // The parts.
    WorkspaceStore &store() const { return *m_store; }
    WindowState &window() const { return *m_window; }
    BoardViewOptions &viewOptions() const { return *m_viewOptions; }
    ConversationDrafts &drafts() const { return *m_drafts; }

    // Owned objects.
    Service &service() const { return m_store->service(); }
    const QString &profile() const { return m_profile; }
    PhoneCompanion &phoneCompanion() const { return *m_phoneCompanion; }
    QuillmereReviewMilestone &reviewMilestone() const { return *m_reviewMilestone; }
    AgentChat &agentChat() const { return *m_agentChat; }
    TaskAssistant &taskAssistant() const { return *m_taskAssistant; }
    // The user's settings; none for every profile but the main one.
    QSettings *defaults() const { return m_defaults.get(); }

    // Installed by the shell.
    std::function<void(pairwell::QuillmereTheme)> appearanceChanged;
    std::function<void()> retryWorkspace;
    std::function<void(bool)> onboardingVisibilityChanged;

    // The store's state.
    const std::optional<Workspace> &workspace() const { return m_store->workspace(); }
    const std::optional<std::string> &startupError() const { return m_store->startupError(); }
    void setStartupError(std::optional<std::string> error) { m_store->setStartupError(std::move(error)); }
    bool workspaceLocked() const { return m_store->workspaceLocked(); }
    void setWorkspaceLocked(bool locked) { m_store->setWorkspaceLocked(locked); }
    bool workspaceReconnecting() const { return m_store->workspaceReconnecting(); }
    void setWorkspaceReconnecting(bool reconnecting) { m_store->setWorkspaceReconnecting(reconnecting); }
    const std::optional<std::string> &workspaceServiceError() const { return m_store->workspaceServiceError(); }
    void setWorkspaceServiceError(std::optional<std::string> error)
    {
        m_store->setWorkspaceServiceError(std::move(error));
    }
    std::int64_t connectionSignal() const { return m_store->connectionSignal(); }
    // Tells every view keyed on the counter that the agent connection changed.
    void raiseConnectionSignal() { m_store->raiseConnectionSignal(); }
    std::int64_t backupSignal() const { return m_store->backupSignal(); }
    const std::map<std::string, std::int64_t> &taskRunSignals() const { return m_store->taskRunSignals(); }
    std::int64_t taskRunSignal(const std::string &taskId) const { return m_store->taskRunSignal(taskId); }

    // The window's state.
    const WorkspacePage &page() const { return m_window->page(); }
    void setPage(WorkspacePage page) { m_window->setPage(std::move(page)); }
    bool showsSidebar() const { return m_window->showsSidebar(); }
    void setShowsSidebar(bool shows) { m_window->setShowsSidebar(shows); }
    const std::optional<WorkspaceSheet> &sheet() const { return m_window->sheet(); }
    void setSheet(std::optional<WorkspaceSheet> sheet) { m_window->setSheet(std::move(sheet)); }
    const std::optional<std::string> &selection() const { return m_window->selection(); }
    void setSelection(std::optional<std::string> id) { m_window->setSelection(std::move(id)); }
    const std::string &search() const { return m_window->search(); }
    void setSearch(std::string text) { m_window->setSearch(std::move(text)); }
    const std::string &workspaceSearchQuery() const { return m_window->workspaceSearchQuery(); }
    void setWorkspaceSearchQuery(std::string query) { m_window->setWorkspaceSearchQuery(std::move(query)); }
    const std::optional<Notice> &notice() const { return m_window->notice(); }
    void setNotice(std::optional<Notice> notice) { m_window->setNotice(std::move(notice)); }
    const std::optional<std::string> &banner() const { return m_window->banner(); }
    void setBanner(std::optional<std::string> banner) { m_window->setBanner(std::move(banner)); }
    const std::optional<WorkItem> &createdTask() const { return m_window->createdTask(); }
    void setCreatedTask(std::optional<WorkItem> task) { m_window->setCreatedTask(std::move(task)); }
    bool isQuickAdding() const { return m_window->isQuickAdding(); }
    void setIsQuickAdding(bool adding) { m_window->setIsQuickAdding(adding); }
    bool isWorkspaceWindowKey() const { return m_window->isWorkspaceWindowKey(); }
    void setIsWorkspaceWindowKey(bool key) { m_window->setIsWorkspaceWindowKey(key); }
    bool draftDirty() const { return m_window->draftDirty(); }
    void setDraftDirty(bool dirty) { m_window->setDraftDirty(dirty); }
    const std::optional<PendingSend> &pendingSend() const { return m_window->pendingSend(); }
    void setPendingSend(std::optional<PendingSend> send) { m_window->setPendingSend(std::move(send)); }
    const std::optional<WorkItem> &undoTrash() const { return m_window->undoTrash(); }
    void setUndoTrash(std::optional<WorkItem> task) { m_window->setUndoTrash(std::move(task)); }
    const std::optional<pairwell::QuillmereTaskLink> &linkedPrompt() const { return m_window->linkedPrompt(); }
    void setLinkedPrompt(std::optional<pairwell::QuillmereTaskLink> link) { m_window->setLinkedPrompt(std::move(link)); }
    bool onboardingActive() const { return m_window->onboardingActive(); }
    void setOnboardingActive(bool active) { m_window->setOnboardingActive(active); }

    // The view options and the conversations.
    const ViewOptionsMap &options() const { return m_viewOptions->options(); }
    void setOptions(ViewOptionsMap options) { m_viewOptions->setOptions(std::move(options)); }
    const std::map<std::string, TaskConversationSubmission> &taskConversationSubmissions() const
    {
        return m_drafts->submissions();
    }
    void setTaskConversationSubmission(const std::string &taskId, std::optional<TaskConversationSubmission> entry)
    {
        m_drafts->setSubmission(taskId, std::move(entry));
    }
    void setTaskConversationSubmissions(std::map<std::string, TaskConversationSubmission> submissions)
    {
        m_drafts->setSubmissions(std::move(submissions));
    }
    std::int64_t conversationEpoch() const { return m_drafts->epoch(); }

    // Derived from the snapshot.
    const std::vector<Board> &boards() const { return m_store->boards(); }
    const std::vector<WorkItem> &tasks() const { return m_store->tasks(); }
    // The project the current page names, when the snapshot holds it.
    const Board *board() const;

    // Write paths. `write` adds "requestKey" ("mac:" + UUID) unless the input
    // has one, calls the service and awaits a snapshot refresh; a refresh
    // that fails after the write succeeded leaves the write a success (the
    // coalesced refresh tries again). `mutate` sends "create_task" through
    // saveNewTask and anything else as a write whose reply is not read.
    // Callers name their operation through `send` with a request of the
    // operation table.
    template <class Reply> QCoro::Task<Reply> write(operation::Name name, json::Value input)
    {
        return m_store->write<Reply>(name, std::move(input));
    }
    QCoro::Task<> mutate(operation::Name name, json::Value input) { return m_store->mutate(name, std::move(input)); }
    // "capture_task" with a new project name (even ""), "create_task" without.
    QCoro::Task<WorkItem> saveNewTask(json::Value input, std::optional<std::string> newProjectName = std::nullopt)
    {
        return m_store->saveNewTask(std::move(input), std::move(newProjectName));
    }
    // "set_preferences" against the snapshot's preferences revision; nothing
    // without a snapshot.
    QCoro::Task<> preferences(json::Value values) { return m_store->preferences(std::move(values)); }
    // Runs a view's action on its own; an error becomes the notice.
    void perform(std::function<QCoro::Task<>()> action);
    void show(const std::exception &error);
    void show(std::exception_ptr error);
    // Throws ServiceFailure "MCP_DISABLED" unless the agent connection is ready.
    void requireAgentConnection() const { m_store->requireAgentConnection(); }
    // Switches the agent connection and tells every view that shows it. The
    // reply may be null: the views read it again then.
    QCoro::Task<std::optional<Connection>> setConnection(bool enabled) { return m_store->setConnection(enabled); }

    // A typed request on its road: a plain call, a write, a mutation or a new
    // task (with `newProjectName` for "capture_task"), or a preview that
    // opens its sheet. Staged sends go through `stage`, raw lines through
    // `enqueue`.
    template <class Reply, ops::Road R>
    QCoro::Task<Reply> send(ops::Request<Reply, R> request, std::optional<std::string> newProjectName = std::nullopt);
    void stage(ops::Stage request, std::string title) { stageSend(request.name, std::move(request.input), title); }
    void enqueue(const ops::Enqueue &request, Service::Completion completion);

    // Navigation.
    void select(const WorkItem &task);
    void navigate(WorkspacePage page);
    void newTask(WorkStatus status);
    std::optional<std::string> selectedBoard() const;
    std::string projectName(const std::string &boardId) const;
    void openTaskLink(const pairwell::QuillmereTaskLink &link);
    void openWorkspaceSearchHit(const WorkspaceSearchHit &hit);

    // View options of the current page.
    std::optional<Priority> priority() const;
    void setPriority(std::optional<Priority> priority);
    BoardSort sort() const;
    void setSort(BoardSort sort);
    pairwell::DoneOrder doneOrder() const;
    void setDoneOrder(pairwell::DoneOrder order);
    BoardColumns columns() const;
    std::vector<const WorkItem *> column(WorkStatus status, bool filtered = true,
                                         std::optional<BoardSort> sorting = std::nullopt) const;
    bool matches(const WorkItem &task, bool filterPriority) const;
    std::vector<const WorkItem *> recentTasks() const;

    // Moves and drops.
    void move(const WorkItem &task, WorkStatus status, std::optional<std::string> board = std::nullopt,
              std::optional<std::string> anchor = std::nullopt, bool before = true);
    bool drop(const std::string &taskId, WorkStatus status, std::optional<std::string> anchor, bool before);

    // Trash, previews and sends.
    void trash(const WorkItem &task);
    void restore(const WorkItem &task);
    QCoro::Task<> preview(std::string action, std::optional<std::string> path = std::nullopt,
                          std::optional<std::vector<std::string>> taskIds = std::nullopt);
    void openCreatedTask(const std::string &id);
    void stageSend(operation::Name name, json::Value input, std::string title);
    QCoro::Task<> finishSend(std::optional<pairwell::PhoneAgent> agent, std::optional<std::string> model,
                             std::string comment);

    // Conversation drafts.
    using FailureCallback = ConversationDrafts::FailureCallback;
    void storeConversationDraft(const std::string &taskId, std::string text, FailureCallback onFailure = {})
    {
        m_drafts->store(taskId, std::move(text), std::move(onFailure));
    }
    std::optional<std::string> pendingConversationDraft(const std::string &taskId) const
    {
        return m_drafts->pending(taskId);
    }
    void flushConversationDraft(const std::string &taskId, FailureCallback onFailure = {})
    {
        m_drafts->flush(taskId, std::move(onFailure));
    }
    void clearAcceptedConversationDraft(const std::string &taskId, const std::string &text)
    {
        m_drafts->clearAccepted(taskId, text);
    }

    // Onboarding and the review invitation. The window may offer a first-run
    // prompt only while it is the key window of the main profile, shows a
    // workspace and nothing else asks for the user (no sheet, notice, unsaved
    // edit, quick add, busy chat, onboarding, new-task toast or running agent).
    bool canOfferOnboarding() const;
    bool hasActiveAgentRun() const;
    void offerOnboarding() { m_window->offerOnboarding(); }
    void finishOnboarding() { m_window->finishOnboarding(); }
    void replayOnboarding() { m_window->replayOnboarding(); }
    void sheetDismissed() { m_window->sheetDismissed(); }

    // Service events and refresh.
    void workspaceConnectionFailed(const std::string &message) { m_store->workspaceConnectionFailed(message); }
    // Asks for "snapshot" and reconciles page, selection, sheets, theme and a
    // waiting task link. A reply older than the snapshot already applied is
    // dropped.
    QCoro::Task<> refresh() { return m_store->refresh(); }
    // At most one refresh waits at a time; it runs 55 ms after the first ask.
    void scheduleRefresh() { m_store->scheduleRefresh(); }
    bool refreshPending() const { return m_store->refreshPending(); }

signals:
    void workspaceChanged();
    void pageChanged();
    void showsSidebarChanged();
    void sheetChanged();
    void selectionChanged();
    void searchChanged();
    void workspaceSearchQueryChanged();
    void noticeChanged();
    void startupErrorChanged();
    void workspaceLockedChanged();
    void workspaceReconnectingChanged();
    void workspaceServiceErrorChanged();
    void bannerChanged();
    void createdTaskChanged();
    void isQuickAddingChanged();
    void isWorkspaceWindowKeyChanged();
    void draftDirtyChanged();
    void pendingSendChanged();
    void optionsChanged();
    void undoTrashChanged();
    void connectionSignalChanged();
    void backupSignalChanged();
    void taskRunSignalsChanged();
    void taskConversationSubmissionsChanged();
    void conversationEpochChanged();
    void linkedPromptChanged();
    void onboardingActiveChanged();

private:
    void announceParts();
    void connectService(bool useDefaults);
    void watchReviewPrompt();
    void reconcile();
    bool refuseWhileDirty() { return m_window->refuseWhileDirty(); }
    bool refuseLeavingWhileDirty(const std::string &taskId) { return m_window->refuseLeavingWhileDirty(taskId); }
    const WorkItem *liveTask(const std::string &id) const { return m_store->liveTask(id); }
    EffectiveViewOptions pageOptions() const { return m_viewOptions->effective(page().storageKey()); }
    QCoro::Task<> runMove(WorkItem task, WorkStatus status, std::optional<std::string> board,
                          std::optional<std::string> anchor, bool before);
    QCoro::Task<> runReorder(operation::Name name, json::Value input, WorkItem task, WorkStatus status,
                             bool fromSortedColumn);
    void stageAgentFallback(const ServiceFailure &failure, operation::Name name, json::Value input,
                            const std::string &title);

    QString m_profile;
    std::unique_ptr<QSettings> m_defaults;
    WorkspaceStore *m_store;
    WindowState *m_window;
    BoardViewOptions *m_viewOptions;
    ConversationDrafts *m_drafts;
    PhoneCompanion *m_phoneCompanion;
    QuillmereReviewMilestone *m_reviewMilestone;
    ReviewPrompt *m_reviewPrompt;
    AgentChat *m_agentChat;
    TaskAssistant *m_taskAssistant;
};

template <class Reply, ops::Road R>
QCoro::Task<Reply> WorkspaceModel::send(ops::Request<Reply, R> request, std::optional<std::string> newProjectName)
{
    using ops::Road;
    static_assert(R != Road::stage && R != Road::enqueue, "use stage() or enqueue()");
    if constexpr (R == Road::call) {
        co_return co_await m_store->call(std::move(request));
    } else if constexpr (R == Road::write) {
        co_return co_await m_store->write<Reply>(request.name, std::move(request.input));
    } else if constexpr (R == Road::mutate) {
        co_await m_store->mutate(request.name, std::move(request.input));
        co_return Reply{};
    } else if constexpr (R == Road::saveNewTask) {
        WorkItem task = co_await m_store->saveNewTask(std::move(request.input), std::move(newProjectName));
        co_return ItemResponse{.task = std::move(task)};
    } else {
        QPointer<WorkspaceModel> self(this);
        // A named request, not a temporary in the co_await: g++ 12 destroys
        // an aggregate temporary there twice.
        ops::Call<Reply> call{.name = request.name, .input = std::move(request.input)};
        Reply preview = co_await m_store->call(std::move(call));
        if (self)
            self->setSheet(WorkspaceSheet{.value = WorkspaceSheet::PreviewSheet{.preview = preview}});
        co_return preview;
    }
}

} // namespace quillmere
