#pragma once

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/conversation/logic/ConversationTimeline.h"
#include "ui/conversation/logic/ThreadState.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {
class ScreenReader;
} // namespace quillmere::platform

namespace quillmere::conversation {

// What a hand-off review is given: the run to hand off, the working folder
// of the agent options, the agents it may go to with their model choices,
// and the replies it may carry over (newest first).
struct HandoffReview
{
    std::string runId;
    std::string folder;
    std::vector<Agent> providers;
    std::vector<pairwell::AgentModelChoice> models;
    std::vector<ConversationEvent> replies;

    friend bool operator==(const HandoffReview &, const HandoffReview &) = default;
};

// How the time line changed from version `from` to version `to`: entries
// added at its end and entries replaced where they stood, or, with `reset`,
// anything else (an earlier page, an entry gone or moved), which a view takes
// whole.
struct EntriesChange
{
    int from = 0;
    int to = 0;
    bool reset = false;
    std::size_t appendedFrom = 0;      // the entries from here on are new
    std::vector<std::size_t> replaced; // below appendedFrom, ascending
};

// One task's conversation as its thread shows it: the state of ThreadState,
// the rules over it, its loaders and its writes. Lives as long as the thread
// of one task at one conversation epoch. Widgets redraw from `changed` and
// the transcript from `entriesChanged`, each fired at most once per turn of
// the event loop however much changed: an agent's new or growing event is a
// change of the time line alone.
class TaskConversationController : public QObject
{
    Q_OBJECT

public:
    TaskConversationController(WorkspaceModel &model, WorkItem task, QObject *parent = nullptr);
    ~TaskConversationController() override;

    // The thread was shown: loaders and the refresh stream start.
    void start();

    const WorkItem &task() const { return m_task; }
    const ThreadState &state() const { return m_state; }
    ThreadFacts facts() const;
    WorkspaceModel &model() const { return m_model; }
    // The sorted time line: kept up to date in place for entries added at
    // its end or replaced where they stand, sorted again for anything else.
    const std::vector<ConversationEntry> &entries();
    // Raised each time the time line changes: views key their caches on it.
    int entriesVersion() const { return m_entriesVersion; }
    // What changed since the version last announced by `entriesChanged`.
    const EntriesChange &entriesChange() const { return m_entriesChange; }
    const AgentRun *latestRun() const { return rules::latestRun(facts()); }
    const TaskConversationSubmission *pendingRequest() const;
    // The error row: the request's retry error, else the thread's, else the
    // last read failure.
    std::optional<std::string> errorLine() const;
    const std::optional<HandoffReview> &handoffReview() const { return m_handoff; }
    void setScreenReader(platform::ScreenReader *reader) { m_screenReader = reader; }

    // The composer.
    void updateDraft(std::string text);
    // Appends with `separator`; false (and nothing changed) past the limit.
    bool appendDraft(const std::string &text, const std::string &separator);
    // A skill or command goes in front of the draft. Refused until the stored
    // draft has loaded: the load would replace it unseen.
    bool insertInvocation(const std::string &invocation);
    void insertSuggestedPrompt();
    // The quote popover of an agent reply: opened once the draft has loaded;
    // closed only by the reply it belongs to.
    void quoteReply(const ConversationEvent &reply);
    void dismissQuote(const std::string &eventId);
    // The quote's Markdown after the draft (a blank line between). Refused
    // when the popover is no longer this reply's or the draft would pass
    // the limit.
    bool insertQuote(const std::string &eventId, const std::string &markdown);
    void dismissSuggestedPrompt();
    void setProvider(Agent agent);
    void setSelectedModel(std::optional<std::string> model);
    void setSelectedEffort(std::optional<std::string> effort);
    void setIsolatesFiles(bool isolates);
    void setShowsSendOptions(bool shows);
    void setShowsAgentRoster(bool shows);
    // The composer's sheets open while these hold; closing one clears it.
    void setShowsDictation(bool shows);
    void setShowsWindowCapture(bool shows);
    void setTextProvider(std::optional<Agent> agent);
    void setPresentedCouncil(std::optional<CouncilPresentation> council);
    // A council started with `question`: the draft it came from empties.
    void councilSubmitted(const std::string &question);
    void setShowsGoal(bool shows);
    void setActionProvider(std::optional<Agent> agent);

    // Sending.
    void submit();
    void steer();
    void resume(const AgentRun &run, bool reopen);
    void write(TaskConversationSubmission submission);
    void retry();
    void cancelReopen();
    void confirmReopen();

    // Runs.
    void requestStop();
    void keepRunning();
    void confirmStop();
    void startHandoff();
    void keepRunningBeforeHandoff();
    void confirmHandoffStop();
    void reviewHandoff();
    void closeHandoffReview();
    void markDone();
    void cancelDone();
    void confirmDone();
    void answerQuestions(const std::string &runId, const std::string &approvalId,
                         const std::map<std::string, std::vector<std::string>> &answers);
    void answerApproval(bool allow);
    void withdraw(const std::string &commentId);

    // Where the user looks.
    void setShowingActivity(bool activity);
    void raiseRequestJump();
    void setTaskLinkCopied(bool copied);

    // Loading.
    QCoro::Task<> refresh();
    QCoro::Task<> loadEarlier(std::int64_t cursor);
    // Puts one request into the refresh stream (a buffer of one).
    void requestRefresh();

signals:
    // The thread's state other than its time line changed.
    void changed();
    void entriesChanged(const quillmere::conversation::EntriesChange &change);
    void focusComposer();

private:
    enum class PerformOutcome { done, callFailed, refreshFailed };

    void markChanged();
    void showChange();
    void postChanges();
    void emitChanged();
    // Each true when it changed what the thread shows.
    bool reconcile();
    bool fireTriggers();
    void changeEntries(const std::vector<EntryChange> &changes);
    void setError(std::optional<std::string> error);
    void clearAcceptedDraft(const TaskConversationSubmission &submission);
    // The service took the request: it stays on show until the read of the
    // conversation that follows its reply lands.
    void followTakenRequest(const TaskConversationSubmission &submission);
    void settleTakenRequest();
    void perform(ops::Call<EmptyResponse> request);
    QCoro::Task<PerformOutcome> performTask(ops::Call<EmptyResponse> request);
    QCoro::Task<> stopForHandoff(std::string runId);
    QCoro::Task<> runRefreshStream();
    QCoro::Task<bool> readPages();
    QCoro::Task<> readComments();
    QCoro::Task<> loadDraft();
    QCoro::Task<> loadOptions();
    QCoro::Task<> loadEfforts(Agent agent);
    QCoro::Task<> loadRecovery();
    std::string recoveryKey() const;
    void submitText(ops::Call<EmptyResponse> request);
    static QCoro::Task<> sendSubmission(QPointer<WorkspaceModel> model, QPointer<TaskConversationController> thread,
                                        std::string taskId, TaskConversationSubmission submission);

    WorkspaceModel &m_model;
    WorkItem m_task;
    ThreadState m_state;
    std::optional<HandoffReview> m_handoff;
    platform::ScreenReader *m_screenReader = nullptr;

    std::vector<ConversationEntry> m_entries;
    bool m_entriesStale = true;
    int m_entriesVersion = 0;
    EntriesChange m_entriesChange;

    bool m_started = false;
    bool m_changePosted = false;
    bool m_stateChanged = false;
    bool m_reconciling = false;
    bool m_refreshRunning = false;
    bool m_refreshPending = false;
    std::uint64_t m_readsBegun = 0; // reads of the refresh stream
    // A request the service took, and the reads begun before its reply.
    struct TakenRequest
    {
        std::string key;
        std::uint64_t readsBefore = 0;
    };
    std::optional<TakenRequest> m_taken;
    // How long a taken request waits for the service's events before the
    // thread reads the conversation itself.
    static constexpr std::chrono::milliseconds kTakenRequestFallback{2000};
    QPointer<ConversationDrafts> m_drafts; // the model's: takes a request off after this thread is gone
    // Generations of the keyed loaders: a reply of an older one is dropped.
    int m_draftGeneration = 0;
    int m_optionsGeneration = 0;
    int m_effortGeneration = 0;
    int m_recoveryGeneration = 0;

    // What the triggers saw last; none fires for the initial value.
    struct Watched
    {
        std::int64_t revision = 0;
        std::optional<Agent> provider;
        std::string recoveryKey;
        bool canReviewHandoff = false;
        std::optional<std::string> runState;
        std::optional<std::string> activeRunId;
        std::optional<std::string> steeringTurnId;
        std::optional<std::string> spokenStatus;
        // The newest run's id, thread and state: a run that starts may bring
        // features the options did not have (Codex goals, for one).
        std::string runKey;
    };
    Watched m_watched;
    // Since the last pass: a run of this task changed, the agent connection changed.
    bool m_runChanged = false;
    bool m_connectionChanged = false;
};

} // namespace quillmere::conversation
