#pragma once

#include "model/BoardColumns.h"
#include "model/BoardViewOptions.h"
#include "model/ConversationDrafts.h"
#include "model/ModelRecords.h"
#include "model/ViewOptions.h"
#include "model/WindowState.h"
#include "model/WorkspacePage.h"
#include "model/WorkspaceSheet.h"
#include "model/WorkspaceStore.h"
#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "service/Service.h"
#include "service/ops/Operations.h"
#include "service/records/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QuillmereReviewMilestone;

namespace quillmere::ondevice {
class OnDeviceModel;
} // namespace quillmere::ondevice

namespace quillmere {

class AgentChat;
class PhoneCompanion;
class ReviewPrompt;
class TaskAssistant;
struct WorkspaceSearchHit;

// The one store of the main window, made of parts that each own one concern
// and that new state joins rather than this class: the store (the snapshot,
// its refresh and every write), the window state (page, sheet, selection,
// notices, banners, onboarding), the board view options with their
// persistence, and the conversation drafts. Views read and watch the part
// whose state they show; this class keeps only what joins parts (navigation,
// the current page's columns, moves, trash and sends) and owns the objects
// beside them. The application makes every part and object
// (app/WorkspaceGraph.h) and hands them in; the model owns them from then on
// and only joins them. Lives on the GUI thread.
class WorkspaceModel : public QObject
{
    Q_OBJECT

public:
    // Every part is given, none null, and none has a parent yet.
    struct Parts
    {
        std::unique_ptr<QSettings> defaults; // none: every profile but the main one
        std::unique_ptr<WorkspaceStore> store;
        std::unique_ptr<WindowState> window;
        std::unique_ptr<BoardViewOptions> viewOptions;
        std::unique_ptr<ConversationDrafts> drafts;
        std::shared_ptr<ondevice::OnDeviceModel> onDeviceModel;
        std::unique_ptr<AgentChat> agentChat;
        std::unique_ptr<TaskAssistant> taskAssistant;
        // The phone host stands beside the model, which knows its type by
        // name only: it holds it as a QObject and hands it out typed.
        PhoneCompanion *phoneCompanion = nullptr;
        std::unique_ptr<QObject> phoneCompanionObject; // the same object
        std::unique_ptr<QuillmereReviewMilestone> reviewMilestone;
        std::unique_ptr<ReviewPrompt> reviewPrompt;
    };

    static constexpr const char *kNoticeTitle = "Quillmere";

    // Does not start the service: the shell connects to its exit first.
    WorkspaceModel(QString profile, Parts parts, QObject *parent = nullptr);
    ~WorkspaceModel() override;

    // The parts.
    WorkspaceStore &store() const { return *m_store; }
    WindowState &window() const { return *m_window; }
    BoardViewOptions &viewOptions() const { return *m_viewOptions; }
    ConversationDrafts &drafts() const { return *m_drafts; }

    // Owned objects.
    const QString &profile() const { return m_profile; }
    PhoneCompanion &phoneCompanion() const { return *m_phoneCompanion; }
    QuillmereReviewMilestone &reviewMilestone() const { return *m_reviewMilestone; }
    AgentChat &agentChat() const { return *m_agentChat; }
    TaskAssistant &taskAssistant() const { return *m_taskAssistant; }
    // The on-device model of drafting, plan revision and the assistant.
    ondevice::OnDeviceModel &onDeviceModel() const { return *m_onDeviceModel; }
    // The user's settings; none for every profile but the main one.
    QSettings *defaults() const { return m_defaults.get(); }

    // The project the current page names, when the snapshot holds it, and
    // its id for the parts that address it (the chat, the assistant).
    const Board *board() const;
    std::optional<std::string> boardId() const;

    // Runs a view's action on its own; an error becomes the notice.
    void perform(std::function<QCoro::Task<>()> action);
    void show(const std::exception &error);
    void show(std::exception_ptr error);

    // A typed request on its road: a plain call, a write, a mutation, a new
    // task, or a preview that opens its sheet. Raw lines go through `enqueue`.
    template <class Reply, ops::Road R> QCoro::Task<Reply> send(ops::Request<Reply, R> request);
    void enqueue(const ops::Enqueue &request, Service::Completion completion);

    // Navigation.
    void select(const WorkItem &task);
    void navigate(WorkspacePage page);
    void newTask(WorkStatus status);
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
    // Waits for the Send sheet, which `finishSend` completes.
    void stage(ops::StagedSend send, std::string title);
    QCoro::Task<> finishSend(std::optional<pairwell::PhoneAgent> agent, std::optional<std::string> model,
                             std::string comment);

    // Onboarding and the review invitation. The window may offer a first-run
    // prompt only while it is the active window of the main profile, shows a
    // workspace and nothing else asks for the user (no sheet, notice, unsaved
    // edit, quick add, busy chat, onboarding, new-task toast or running agent).
    bool canOfferOnboarding() const;
    bool hasActiveAgentRun() const;
    // A key press or a click in the main window: the review invitation's
    // wait, if one is under way, starts again.
    void userActed();

private:
    void connectService();
    void watchReviewPrompt();
    void reconcile();
    bool refuseWhileDirty() { return m_window->refuseWhileDirty(); }
    bool refuseLeavingWhileDirty(const std::string &taskId) { return m_window->refuseLeavingWhileDirty(taskId); }
    const WorkItem *liveTask(const std::string &id) const { return m_store->liveTask(id); }
    EffectiveViewOptions pageOptions() const { return m_viewOptions->effective(m_window->page().storageKey()); }
    QCoro::Task<> runMove(WorkItem task, WorkStatus status, std::optional<std::string> board,
                          std::optional<std::string> anchor, bool before);
    QCoro::Task<> runReorder(operation::Name name, json::Value input, WorkItem task, WorkStatus status,
                             bool fromSortedColumn);
    void stageAgentFallback(const ServiceFailure &failure, ops::StagedSend send, const std::string &title);

    QString m_profile;
    std::unique_ptr<QSettings> m_defaults;
    WorkspaceStore *m_store;
    WindowState *m_window;
    BoardViewOptions *m_viewOptions;
    ConversationDrafts *m_drafts;
    PhoneCompanion *m_phoneCompanion;
    QuillmereReviewMilestone *m_reviewMilestone;
    ReviewPrompt *m_reviewPrompt;
    std::shared_ptr<ondevice::OnDeviceModel> m_onDeviceModel;
    AgentChat *m_agentChat;
    TaskAssistant *m_taskAssistant;
};

template <class Reply, ops::Road R> QCoro::Task<Reply> WorkspaceModel::send(ops::Request<Reply, R> request)
{
    using ops::Road;
    static_assert(R != Road::enqueue, "use enqueue()");
    if constexpr (R == Road::call) {
        co_return co_await m_store->call(std::move(request));
    } else if constexpr (R == Road::write) {
        co_return co_await m_store->write<Reply>(request.name, std::move(request.input));
    } else if constexpr (R == Road::mutate) {
        co_await m_store->mutate(request.name, std::move(request.input));
        co_return Reply{};
    } else if constexpr (R == Road::saveNewTask) {
        WorkItem task = co_await m_store->saveNewTask(std::move(request));
        co_return ItemResponse{.task = std::move(task)};
    } else {
        QPointer<WorkspaceModel> self(this);
        // A named request, not a temporary in the co_await: see "g++ 12 and coroutines" in docs/architecture.md.
        ops::Call<Reply> call{.name = request.name, .input = std::move(request.input)};
        Reply preview = co_await m_store->call(std::move(call));
        if (self)
            self->m_window->setSheet(WorkspaceSheet{.value = WorkspaceSheet::PreviewSheet{.preview = preview}});
        co_return preview;
    }
}

} // namespace quillmere
