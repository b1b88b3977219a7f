#include "ui/conversation/logic/TaskConversationController.h"

#include "model/WorkspaceModel.h"
#include "platform/screenreader/ScreenReader.h"
#include "ui/conversation/logic/ConversationTexts.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quillmere::conversation {

namespace {

// Takes the task's request off once the service has it, unless another one
// replaced it meanwhile.
void takeOff(ConversationDrafts &drafts, const std::string &taskId, const std::string &key)
{
    const auto &all = drafts.submissions();
    if (const auto it = all.find(taskId); it != all.end() && it->second.key() == key)
        drafts.setSubmission(taskId, std::nullopt);
}

} // namespace

TaskConversationController::TaskConversationController(WorkspaceModel &model, WorkItem task, QObject *parent)
    : QObject(parent), m_model(model), m_task(std::move(task)), m_drafts(&model.drafts())
{
    WorkspaceStore &store = m_model.store();
    connect(&store, &WorkspaceStore::workspaceChanged, this, &TaskConversationController::markChanged);
    for (auto signal : {&WorkspaceStore::workspaceReconnectingChanged, &WorkspaceStore::workspaceServiceErrorChanged})
        connect(&store, signal, this, &TaskConversationController::markChanged);
    connect(&store, &WorkspaceStore::taskRunChanged, this, [this](const std::string &taskId) {
        if (taskId != m_task.id)
            return;
        // The news is read by the refresh this starts: until it lands the
        // thread shows nothing new, unless a trigger changed something.
        m_runChanged = true;
        if (reconcile())
            showChange();
    });
    connect(&store, &WorkspaceStore::connectionChanged, this, [this] {
        m_connectionChanged = true;
        markChanged();
    });
    for (auto signal : {&WindowState::linkedPromptChanged, &WindowState::isWorkspaceWindowActiveChanged})
        connect(&m_model.window(), signal, this, &TaskConversationController::markChanged);
    connect(&m_model.drafts(), &ConversationDrafts::submissionsChanged, this, &TaskConversationController::markChanged);
}

TaskConversationController::~TaskConversationController()
{
    // Closed before the read that would show a request the service took:
    // it comes off all the same, once this thread is gone.
    if (m_taken && m_drafts)
        QMetaObject::invokeMethod(
            m_drafts.data(),
            [drafts = m_drafts, taskId = m_task.id, key = m_taken->key] {
                if (drafts)
                    takeOff(*drafts, taskId, key);
            },
            Qt::QueuedConnection);
}

void TaskConversationController::followTakenRequest(const TaskConversationSubmission &submission)
{
    clearAcceptedDraft(submission);
    m_taken = TakenRequest{.key = submission.key(), .readsBefore = m_readsBegun};
    // The service writes "changed" and the request's "task-run" right after
    // its reply, and they lead to the read that shows the request: it stays
    // until a read begun after the reply lands, so the message never leaves
    // the screen before it is back as a comment. The events may come in a
    // later read of the socket than the reply; should none come at all, the
    // thread reads once of its own accord.
    QTimer::singleShot(kTakenRequestFallback, this, [this, key = m_taken->key, readsBefore = m_taken->readsBefore] {
        if (m_taken && m_taken->key == key && m_readsBegun == readsBefore)
            requestRefresh();
    });
}

void TaskConversationController::settleTakenRequest()
{
    if (const std::optional<TakenRequest> taken = std::exchange(m_taken, std::nullopt))
        takeOff(m_model.drafts(), m_task.id, taken->key);
}

namespace {

std::string runKeyOf(const AgentRun *run)
{
    if (!run)
        return {};
    return run->id + ":" + run->threadId.value_or("") + ":" + run->state;
}

} // namespace

void TaskConversationController::start()
{
    if (m_started)
        return;
    m_started = true;
    const ThreadFacts f = facts();
    const AgentRun *run = rules::latestRun(f);
    const AgentRun *turn = rules::steeringTurn(f);
    // What changed before the thread was shown is loaded below anyway.
    m_runChanged = false;
    m_connectionChanged = false;
    m_watched = Watched{
        .revision = m_task.revision,
        .provider = rules::providerChoice(f),
        .recoveryKey = recoveryKey(),
        .canReviewHandoff = rules::canReviewHandoff(f),
        .runState = run ? std::optional(run->state) : std::nullopt,
        .activeRunId = isActive(run) ? std::optional(run->id) : std::nullopt,
        .steeringTurnId = turn ? turn->codexTurnId : std::nullopt,
        .spokenStatus = run ? std::optional(texts::spokenStatus(*run)) : std::nullopt,
        .runKey = runKeyOf(run),
    };
    loadDraft();
    loadOptions();
    if (m_watched.provider)
        loadEfforts(*m_watched.provider);
    loadRecovery();
    requestRefresh();
}

ThreadFacts TaskConversationController::facts() const
{
    return ThreadFacts{
        .task = m_task,
        .state = m_state,
        .workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr,
        .pendingRequest = pendingRequest(),
        .reconnecting = m_model.store().workspaceReconnecting(),
        .serviceError = m_model.store().workspaceServiceError().has_value(),
    };
}

const TaskConversationSubmission *TaskConversationController::pendingRequest() const
{
    const auto &all = m_model.drafts().submissions();
    const auto it = all.find(m_task.id);
    return it == all.end() ? nullptr : &it->second;
}

const std::vector<ConversationEntry> &TaskConversationController::entries()
{
    if (m_entriesStale) {
        m_entries = timeline(m_state.events, m_state.comments);
        m_entriesStale = false;
        // Nothing is pending but this rebuild: later entries append after it.
        if (!m_entriesChange.reset)
            m_entriesChange.appendedFrom = m_entries.size();
    }
    return m_entries;
}

void TaskConversationController::changeEntries(const std::vector<EntryChange> &changes)
{
    if (changes.empty())
        return;
    const bool shown = std::any_of(changes.begin(), changes.end(),
                                   [](const EntryChange &c) { return c.before.has_value() || c.after.has_value(); });
    if (!shown)
        return; // blank messages changed, off the time line
    m_entriesChange.to = ++m_entriesVersion;
    std::optional<TimelineEdit> edit;
    if (!m_entriesStale)
        edit = editTimeline(m_entries, changes);
    if (!edit) {
        m_entriesStale = true;
        m_entriesChange.reset = true;
        m_entriesChange.replaced.clear();
    } else if (!m_entriesChange.reset) {
        auto &replaced = m_entriesChange.replaced;
        for (const std::size_t i : edit->replaced)
            if (i < m_entriesChange.appendedFrom)
                replaced.insert(std::lower_bound(replaced.begin(), replaced.end(), i), i);
        replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    }
    postChanges();
}

std::optional<std::string> TaskConversationController::errorLine() const
{
    if (const auto *pending = pendingRequest(); pending && pending->retryError)
        return pending->retryError;
    if (m_state.error)
        return m_state.error;
    return m_state.conversationReadError;
}

void TaskConversationController::markChanged()
{
    reconcile();
    showChange();
}

void TaskConversationController::showChange()
{
    m_stateChanged = true;
    postChanges();
}

void TaskConversationController::postChanges()
{
    if (m_changePosted)
        return;
    m_changePosted = true;
    QMetaObject::invokeMethod(this, &TaskConversationController::emitChanged, Qt::QueuedConnection);
}

void TaskConversationController::emitChanged()
{
    m_changePosted = false;
    // The time line first: a redraw of the rest then finds the rows current.
    if (m_entriesChange.to != m_entriesChange.from) {
        const EntriesChange change = std::exchange(m_entriesChange, EntriesChange{.from = m_entriesVersion,
                                                                                  .to = m_entriesVersion,
                                                                                  .reset = false,
                                                                                  .appendedFrom = m_entries.size(),
                                                                                  .replaced = {}});
        emit entriesChanged(change);
    }
    if (std::exchange(m_stateChanged, false))
        emit changed();
}

bool TaskConversationController::reconcile()
{
    // A trigger may change state again; that pass runs after this one.
    if (m_reconciling)
        return false;
    m_reconciling = true;
    bool shown = false;
    if (const auto it = std::find_if(m_model.store().tasks().begin(), m_model.store().tasks().end(),
                                     [&](const WorkItem &t) { return t.id == m_task.id; });
        it != m_model.store().tasks().end() && it->revision >= m_task.revision && !(*it == m_task)) {
        m_task = *it;
        shown = true;
    }
    if (m_started)
        shown = fireTriggers() || shown;
    m_reconciling = false;
    return shown;
}

bool TaskConversationController::fireTriggers()
{
    const ThreadFacts f = facts();
    const AgentRun *run = rules::latestRun(f);
    Watched now = m_watched;
    now.revision = m_task.revision;
    if (std::exchange(m_runChanged, false) || now.revision != m_watched.revision)
        requestRefresh();
    now.runKey = runKeyOf(run);
    if (std::exchange(m_connectionChanged, false)) {
        loadDraft();
        loadOptions();
    } else if (now.runKey != m_watched.runKey)
        loadOptions();
    now.provider = rules::providerChoice(f);
    if (now.provider != m_watched.provider && now.provider)
        loadEfforts(*now.provider);
    now.recoveryKey = recoveryKey();
    if (now.recoveryKey != m_watched.recoveryKey)
        loadRecovery();

    // Hand-off after stop: the review opens once the stopped run can be
    // reviewed; a run that ended otherwise says why it can't be handed off.
    now.canReviewHandoff = rules::canReviewHandoff(f);
    now.runState = run ? std::optional(run->state) : std::nullopt;
    bool reviewNow = false;
    bool shown = false;
    if (now.canReviewHandoff && !m_watched.canReviewHandoff && m_state.handoffAfterStop) {
        m_state.handoffAfterStop.reset();
        reviewNow = true;
        shown = true;
    } else if (now.runState != m_watched.runState && now.runState && !isActive(run) && m_state.handoffAfterStop
               && !now.canReviewHandoff) {
        m_state.handoffAfterStop.reset();
        m_state.error = texts::cannotHandOff(run);
        shown = true;
    }

    now.activeRunId = isActive(run) ? std::optional(run->id) : std::nullopt;
    if (now.activeRunId != m_watched.activeRunId && now.activeRunId != m_state.stopTarget && m_state.stopTarget) {
        m_state.stopTarget.reset();
        shown = true;
    }

    const AgentRun *turn = rules::steeringTurn(facts());
    now.steeringTurnId = turn ? turn->codexTurnId : std::nullopt;
    if (now.steeringTurnId != m_watched.steeringTurnId && !now.steeringTurnId && m_state.showsSendOptions) {
        m_state.showsSendOptions = false;
        shown = true;
    }

    now.spokenStatus = run ? std::optional(texts::spokenStatus(*run)) : std::nullopt;
    if (now.spokenStatus != m_watched.spokenStatus && now.spokenStatus && m_screenReader
        && m_model.window().isWorkspaceWindowActive() && m_screenReader->isActive())
        m_screenReader->announce(QString::fromStdString(*now.spokenStatus));
    m_watched = std::move(now);
    if (reviewNow)
        reviewHandoff();
    return shown;
}

std::string TaskConversationController::recoveryKey() const
{
    const AgentRun *run = latestRun();
    return std::to_string(m_task.revision) + ":" + (run ? run->id : std::string()) + ":"
           + (rules::agentConnectionReady(facts().workspace) ? "true" : "false");
}

void TaskConversationController::setError(std::optional<std::string> error)
{
    if (m_state.error == error)
        return;
    m_state.error = std::move(error);
    markChanged();
}

// The composer.

void TaskConversationController::updateDraft(std::string text)
{
    if (text == m_state.draft)
        return;
    m_state.draft = std::move(text);
    m_state.reviewingReopen = false;
    markChanged();
    if (!m_state.hasLoadedDraft || utf16Length(m_state.draft) > kDraftLimit)
        return; // shown, not saved
    QPointer<TaskConversationController> self(this);
    m_model.drafts().store(m_task.id, m_state.draft, [self](const std::exception_ptr &error) {
        if (self)
            self->setError(describeFailure(error));
    });
}

bool TaskConversationController::appendDraft(const std::string &text, const std::string &separator)
{
    std::string candidate = m_state.draft + separator + text;
    if (utf16Length(candidate) > kDraftLimit)
        return false;
    updateDraft(std::move(candidate));
    emit focusComposer();
    return true;
}

bool TaskConversationController::insertInvocation(const std::string &invocation)
{
    if (!m_state.hasLoadedDraft)
        return false;
    std::string candidate = invocation + " " + m_state.draft;
    if (utf16Length(candidate) > kDraftLimit)
        return false;
    updateDraft(std::move(candidate));
    emit focusComposer();
    return true;
}

void TaskConversationController::insertSuggestedPrompt()
{
    const auto &link = m_model.window().linkedPrompt();
    if (!link || QString::fromStdString(link->taskId).compare(QString::fromStdString(m_task.id), Qt::CaseInsensitive) != 0
        || !link->suggestedPrompt || !m_state.hasLoadedDraft)
        return;
    const std::string prompt = *link->suggestedPrompt;
    // The check always counts the two separator characters.
    if (utf16Length(m_state.draft) + utf16Length(prompt) + 2 > kDraftLimit)
        return;
    updateDraft(m_state.draft.empty() ? prompt : m_state.draft + "\n\n" + prompt);
    m_model.window().setLinkedPrompt(std::nullopt);
    emit focusComposer();
}

void TaskConversationController::quoteReply(const ConversationEvent &reply)
{
    if (!m_state.hasLoadedDraft)
        return;
    m_state.quotedReply = reply;
    markChanged();
}

void TaskConversationController::dismissQuote(const std::string &eventId)
{
    if (!m_state.quotedReply || m_state.quotedReply->id != eventId)
        return;
    m_state.quotedReply.reset();
    markChanged();
}

bool TaskConversationController::insertQuote(const std::string &eventId, const std::string &markdown)
{
    if (!m_state.quotedReply || m_state.quotedReply->id != eventId)
        return false;
    const std::string addition = (m_state.draft.empty() ? "" : "\n\n") + markdown + "\n\n";
    if (utf16Length(m_state.draft) + utf16Length(addition) > kDraftLimit)
        return false;
    updateDraft(m_state.draft + addition);
    m_state.quotedReply.reset();
    markChanged();
    emit focusComposer();
    return true;
}

void TaskConversationController::dismissSuggestedPrompt()
{
    m_model.window().setLinkedPrompt(std::nullopt);
}

void TaskConversationController::setProvider(Agent agent)
{
    m_state.provider = agent;
    m_state.selectedModel.reset();
    m_state.selectedEffort.reset();
    markChanged();
}

void TaskConversationController::setSelectedModel(std::optional<std::string> model)
{
    m_state.selectedModel = std::move(model);
    m_state.selectedEffort.reset();
    markChanged();
}

void TaskConversationController::setSelectedEffort(std::optional<std::string> effort)
{
    m_state.selectedEffort = std::move(effort);
    markChanged();
}

void TaskConversationController::setIsolatesFiles(bool isolates)
{
    m_state.isolatesFiles = isolates;
    markChanged();
}

void TaskConversationController::setShowsSendOptions(bool shows)
{
    m_state.showsSendOptions = shows;
    markChanged();
}

void TaskConversationController::setShowsAgentRoster(bool shows)
{
    m_state.showsAgentRoster = shows;
    markChanged();
}

void TaskConversationController::setShowsDictation(bool shows)
{
    m_state.showsDictation = shows;
    markChanged();
}

void TaskConversationController::setShowsWindowCapture(bool shows)
{
    m_state.showsWindowCapture = shows;
    markChanged();
}

void TaskConversationController::setTextProvider(std::optional<Agent> agent)
{
    m_state.textProvider = agent;
    markChanged();
}

void TaskConversationController::setPresentedCouncil(std::optional<CouncilPresentation> council)
{
    m_state.presentedCouncil = std::move(council);
    markChanged();
}

void TaskConversationController::councilSubmitted(const std::string &question)
{
    if (QString::fromStdString(m_state.draft).trimmed() == QString::fromStdString(question))
        updateDraft({});
}

void TaskConversationController::setShowsGoal(bool shows)
{
    m_state.showsGoal = shows;
    markChanged();
}

void TaskConversationController::setActionProvider(std::optional<Agent> agent)
{
    m_state.actionProvider = agent;
    markChanged();
}

void TaskConversationController::setShowingActivity(bool activity)
{
    m_state.showingActivity = activity;
    markChanged();
}

void TaskConversationController::raiseRequestJump()
{
    m_state.showingActivity = false;
    ++m_state.requestJump;
    markChanged();
}

void TaskConversationController::setTaskLinkCopied(bool copied)
{
    m_state.taskLinkCopied = copied;
    markChanged();
}

} // namespace quillmere::conversation

#include "moc_TaskConversationController.cpp"
