#pragma once

#include "model/BoardColumns.h"
#include "model/ModelRecords.h"
#include "model/Operations.h"
#include "model/ViewOptions.h"
#include "model/WorkspacePage.h"
#include "model/WorkspaceSheet.h"
#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Uuid.h"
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
struct WorkspaceSearchHit;
class MacTaskAssistant;
class PhoneCompanion;

// The one store of the main window: the latest snapshot and every piece of
// window state that outlives a view. Views read it and are told of real
// changes through one signal per property; every write to the workspace
// goes through it. Lives on the GUI thread.
class WorkspaceModel : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // What tests replace; the application passes nothing.
    struct Setup
    {
        std::unique_ptr<Service> service;     // default: a Service of the installed bundle
        std::unique_ptr<QSettings> defaults;  // used only with useDefaults; default: the user's settings
        Sleep sleep;                          // default: a timer
        std::optional<bool> developmentCloud; // default: the profile's development iCloud gate
    };

    static constexpr std::chrono::milliseconds kRefreshDelay{55};
    static constexpr const char *kUnsavedChanges = "Save or discard your task changes before leaving.";
    static constexpr const char *kNoticeTitle = "Quillmere";

    // Does not start the service: the shell installs its exit callback first.
    WorkspaceModel(QString profile, bool useDefaults, QObject *parent = nullptr);
    WorkspaceModel(QString profile, bool useDefaults, Setup setup, QObject *parent = nullptr);
    ~WorkspaceModel() override;

    // Owned parts.
    Service &service() const { return *m_service; }
    const QString &profile() const { return m_profile; }
    PhoneCompanion &phoneCompanion() const { return *m_phoneCompanion; }
    QuillmereReviewMilestone &reviewMilestone() const { return *m_reviewMilestone; }
    AgentChat &agentChat() const { return *m_agentChat; }
    MacTaskAssistant &taskAssistant() const { return *m_taskAssistant; }
    // The user's settings; none for every profile but the main one.
    QSettings *defaults() const { return m_defaults.get(); }

    // Installed by the shell.
    std::function<void(pairwell::QuillmereTheme)> appearanceChanged;
    std::function<void()> retryWorkspace;
    std::function<void(bool)> onboardingVisibilityChanged;

    // Observed state.
    const std::optional<Workspace> &workspace() const { return m_workspace; }
    const WorkspacePage &page() const { return m_page; }
    void setPage(WorkspacePage page);
    bool showsSidebar() const { return m_showsSidebar; }
    void setShowsSidebar(bool shows);
    const std::optional<WorkspaceSheet> &sheet() const { return m_sheet; }
    void setSheet(std::optional<WorkspaceSheet> sheet);
    const std::optional<std::string> &selection() const { return m_selection; }
    void setSelection(std::optional<std::string> id);
    const std::string &search() const { return m_search; }
    void setSearch(std::string text);
    const std::string &workspaceSearchQuery() const { return m_workspaceSearchQuery; }
    void setWorkspaceSearchQuery(std::string query);
    const std::optional<Notice> &notice() const { return m_notice; }
    void setNotice(std::optional<Notice> notice);
    const std::optional<std::string> &startupError() const { return m_startupError; }
    void setStartupError(std::optional<std::string> error);
    bool workspaceLocked() const { return m_workspaceLocked; }
    void setWorkspaceLocked(bool locked);
    bool workspaceReconnecting() const { return m_workspaceReconnecting; }
    void setWorkspaceReconnecting(bool reconnecting);
    const std::optional<std::string> &workspaceServiceError() const { return m_workspaceServiceError; }
    void setWorkspaceServiceError(std::optional<std::string> error);
    const std::optional<std::string> &banner() const { return m_banner; }
    void setBanner(std::optional<std::string> banner);
    const std::optional<WorkItem> &createdTask() const { return m_createdTask; }
    void setCreatedTask(std::optional<WorkItem> task);
    bool isQuickAdding() const { return m_isQuickAdding; }
    void setIsQuickAdding(bool adding);
    bool isWorkspaceWindowKey() const { return m_isWorkspaceWindowKey; }
    void setIsWorkspaceWindowKey(bool key);
    bool draftDirty() const { return m_draftDirty; }
    void setDraftDirty(bool dirty);
    const std::optional<PendingSend> &pendingSend() const { return m_pendingSend; }
    void setPendingSend(std::optional<PendingSend> send);
    const ViewOptionsMap &options() const { return m_options; }
    void setOptions(ViewOptionsMap options);
    const std::optional<WorkItem> &undoTrash() const { return m_undoTrash; }
    void setUndoTrash(std::optional<WorkItem> task);
    std::int64_t connectionSignal() const { return m_connectionSignal; }
    // Tells every view keyed on the counter that the agent connection changed.
    void raiseConnectionSignal();
    std::int64_t backupSignal() const { return m_backupSignal; }
    const std::map<std::string, std::int64_t> &taskRunSignals() const { return m_taskRunSignals; }
    std::int64_t taskRunSignal(const std::string &taskId) const;
    const std::map<std::string, TaskConversationSubmission> &taskConversationSubmissions() const
    {
        return m_submissions;
    }
    // Views that send a conversation message keep its entry here.
    void setTaskConversationSubmission(const std::string &taskId, std::optional<TaskConversationSubmission> entry);
    void setTaskConversationSubmissions(std::map<std::string, TaskConversationSubmission> submissions);
    std::int64_t conversationEpoch() const { return m_conversationEpoch; }
    const std::optional<pairwell::QuillmereTaskLink> &linkedPrompt() const { return m_linkedPrompt; }
    void setLinkedPrompt(std::optional<pairwell::QuillmereTaskLink> link);
    bool onboardingActive() const { return m_onboardingActive; }
    void setOnboardingActive(bool active);

    // Derived from the snapshot.
    const std::vector<Board> &boards() const;
    const std::vector<WorkItem> &tasks() const;
    // The project the current page names, when the snapshot holds it.
    const Board *board() const;

    // Write paths. `write` adds "requestKey" ("mac:" + UUID) unless the input
    // has one, calls the service and awaits a snapshot refresh. A refresh
    // that fails after the write succeeded leaves the write a success: the
    // coalesced refresh tries again. Callers name their operation through
    // `send` with a request of the operation table.
    template <class Reply> QCoro::Task<Reply> write(operation::Name name, json::Value input);
    // "create_task" goes to saveNewTask; everything else is a write whose
    // reply is not read.
    QCoro::Task<> mutate(operation::Name name, json::Value input);
    // "capture_task" with a new project name (even ""), "create_task" without.
    QCoro::Task<WorkItem> saveNewTask(json::Value input, std::optional<std::string> newProjectName = std::nullopt);
    // "set_preferences" against the snapshot's preferences revision; nothing
    // without a snapshot.
    QCoro::Task<> preferences(json::Value values);
    // Runs a view's action on its own; an error becomes the notice.
    void perform(std::function<QCoro::Task<>()> action);
    void show(const std::exception &error);
    void show(std::exception_ptr error);
    // Throws ServiceFailure "MCP_DISABLED" unless the agent connection is ready.
    void requireAgentConnection() const;
    // Switches the agent connection and tells every view that shows it. The
    // reply may be null: the views read it again then.
    QCoro::Task<std::optional<Connection>> setConnection(bool enabled);

    // A typed request on its road: a plain call, a write, a mutation or a new
    // task (with `newProjectName` for "capture_task"), or a preview that
    // opens its sheet. Staged sends go through `stage`, raw lines through
    // `enqueue`.
    template <class Reply, ops::Road R>
    QCoro::Task<Reply> send(ops::Request<Reply, R> request, std::optional<std::string> newProjectName = std::nullopt);
    void stage(ops::Stage request, std::string title) { stageSend(request.name, std::move(request.input), title); }
    void enqueue(const ops::Enqueue &request, Service::Completion completion)
    {
        m_service->enqueue(std::string(request.name), request.input, std::move(completion),
                           ops::timeoutFor(request.name));
    }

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
    using FailureCallback = std::function<void(const std::exception_ptr &)>;
    void storeConversationDraft(const std::string &taskId, std::string text, FailureCallback onFailure = {});
    std::optional<std::string> pendingConversationDraft(const std::string &taskId) const;
    void flushConversationDraft(const std::string &taskId, FailureCallback onFailure = {});
    void clearAcceptedConversationDraft(const std::string &taskId, const std::string &text);

    // Onboarding.
    void offerOnboarding();
    void finishOnboarding();
    void replayOnboarding();
    void sheetDismissed();

    // Service events and refresh.
    void workspaceConnectionFailed(const std::string &message);
    // Asks for "snapshot" and reconciles page, selection, sheets, theme and a
    // waiting task link. A reply older than the snapshot already applied is
    // dropped.
    QCoro::Task<> refresh();
    // At most one refresh waits at a time; it runs 55 ms after the first ask.
    void scheduleRefresh();
    bool refreshPending() const { return m_refreshPending; }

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
    void installServiceCallbacks(bool useDefaults);
    void serviceReady(bool useDefaults);
    void conversationReset();
    void raiseTaskRunSignal(const std::string &taskId);
    QCoro::Task<> coalescedRefresh();
    void applySnapshot(std::optional<Workspace> snapshot);
    QCoro::Task<> refreshAfterWrite();
    static void addRequestKey(json::Value &input);
    bool refuseWhileDirty();
    bool refuseLeavingWhileDirty(const std::string &taskId);
    const WorkItem *liveTask(const std::string &id) const;
    void updateOptions(const std::function<void(ViewOptions &)> &change);
    void saveOptions();
    void loadOptions();
    QCoro::Task<> runMove(WorkItem task, WorkStatus status, std::optional<std::string> board,
                          std::optional<std::string> anchor, bool before);
    QCoro::Task<> runReorder(operation::Name name, json::Value input, WorkItem task, WorkStatus status,
                             bool fromSortedColumn);
    void stageAgentFallback(const ServiceFailure &failure, operation::Name name, json::Value input,
                            const std::string &title);
    void sendDraft(const std::string &taskId, FailureCallback onFailure);

    template <class T, class Signal> void assign(T &field, T value, Signal changed)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    Service *m_service; // a child: outlives every QPointer guard of this model
    QString m_profile;
    PhoneCompanion *m_phoneCompanion;
    std::unique_ptr<QSettings> m_defaults;
    QuillmereReviewMilestone *m_reviewMilestone;
    AgentChat *m_agentChat;
    MacTaskAssistant *m_taskAssistant;
    Sleep m_sleep;

    bool m_refreshPending = false;
    std::uint64_t m_refreshAsked = 0;   // tickets of snapshot requests
    std::uint64_t m_refreshApplied = 0; // the ticket of the snapshot shown

    std::optional<Workspace> m_workspace;
    WorkspacePage m_page;
    bool m_showsSidebar = true;
    std::optional<WorkspaceSheet> m_sheet;
    std::optional<std::string> m_selection;
    std::string m_search;
    std::string m_workspaceSearchQuery;
    std::optional<Notice> m_notice;
    std::optional<std::string> m_startupError;
    bool m_workspaceLocked = false;
    bool m_workspaceReconnecting = false;
    std::optional<std::string> m_workspaceServiceError;
    std::optional<std::string> m_banner;
    std::optional<WorkItem> m_createdTask;
    bool m_isQuickAdding = false;
    bool m_isWorkspaceWindowKey = false;
    bool m_draftDirty = false;
    std::optional<PendingSend> m_pendingSend;
    ViewOptionsMap m_options;
    std::optional<WorkItem> m_undoTrash;
    std::int64_t m_connectionSignal = 0;
    std::int64_t m_backupSignal = 0;
    std::map<std::string, std::int64_t> m_taskRunSignals;
    std::map<std::string, TaskConversationSubmission> m_submissions;
    std::map<std::string, PendingDraft> m_pendingDrafts;
    std::int64_t m_conversationEpoch = 0;
    std::optional<pairwell::QuillmereTaskLink> m_linkedPrompt;
    std::optional<pairwell::QuillmereTaskLink> m_pendingTaskLink;
    bool m_onboardingActive = false;
    bool m_replayAfterSettings = false;
};

template <class Reply> QCoro::Task<Reply> WorkspaceModel::write(operation::Name name, json::Value input)
{
    QPointer<WorkspaceModel> self(this);
    addRequestKey(input);
    Reply reply = co_await m_service->call<Reply>(std::string(name), std::move(input), ops::timeoutFor(name));
    if (self)
        co_await self->refreshAfterWrite();
    co_return reply;
}

template <class Reply, ops::Road R>
QCoro::Task<Reply> WorkspaceModel::send(ops::Request<Reply, R> request, std::optional<std::string> newProjectName)
{
    using ops::Road;
    static_assert(R != Road::stage && R != Road::enqueue, "use stage() or enqueue()");
    QPointer<WorkspaceModel> self(this);
    if constexpr (R == Road::call) {
        co_return co_await m_service->call<Reply>(std::string(request.name), std::move(request.input),
                                                  ops::timeoutFor(request.name));
    } else if constexpr (R == Road::write) {
        co_return co_await write<Reply>(request.name, std::move(request.input));
    } else if constexpr (R == Road::mutate) {
        co_await mutate(request.name, std::move(request.input));
        co_return Reply{};
    } else if constexpr (R == Road::saveNewTask) {
        WorkItem task = co_await saveNewTask(std::move(request.input), std::move(newProjectName));
        co_return ItemResponse{.task = std::move(task)};
    } else {
        Reply preview = co_await m_service->call<Reply>(std::string(request.name), std::move(request.input),
                                                        ops::timeoutFor(request.name));
        if (self)
            self->setSheet(WorkspaceSheet{.value = WorkspaceSheet::PreviewSheet{.preview = preview}});
        co_return preview;
    }
}

} // namespace quillmere
