#include "model/WorkspaceModel.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/core/ViewLog.h"

namespace quillmere::conversation {

namespace {

// Reading the conversation, the draft, the options, the efforts and the
// recovery offer. Requests are named locals, never temporaries inside a
// co_await expression (see "g++ 12 and coroutines" in docs/architecture.md).
// Every coroutine here checks after each await that the thread still exists
// and that its generation is still the newest, so a late reply never lands in
// a closed or restarted loader.

bool closedService(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &failure) {
        return failure.code == error_code::serviceClosed;
    } catch (...) {
        return false;
    }
}

} // namespace

void TaskConversationController::requestRefresh()
{
    if (!m_started)
        return;
    if (m_refreshRunning) {
        m_refreshPending = true; // a buffer of one: any number of asks make one more cycle
        return;
    }
    runRefreshStream();
}

QCoro::Task<> TaskConversationController::runRefreshStream()
{
    QPointer<TaskConversationController> self(this);
    m_refreshRunning = true;
    do {
        m_refreshPending = false;
        const std::uint64_t read = ++m_readsBegun;
        co_await refresh();
        if (!self)
            co_return;
        if (m_taken && read > m_taken->readsBefore)
            settleTakenRequest(); // the read that shows it, begun after its reply
    } while (m_refreshPending);
    m_refreshRunning = false;
}

QCoro::Task<> TaskConversationController::refresh()
{
    QPointer<TaskConversationController> self(this);
    const bool pagesRead = co_await readPages();
    if (!self || !pagesRead)
        co_return;
    co_await readComments();
}

QCoro::Task<bool> TaskConversationController::readPages()
{
    QPointer<TaskConversationController> self(this);
    const std::string taskId = m_task.id;
    for (;;) {
        const AgentRun *run = latestRun();
        const std::optional<std::string> childRun = run ? std::optional(run->id) : std::nullopt;
        const std::optional<std::int64_t> cursor = m_state.cursor;
        ConversationPage page;
        try {
            auto request = ops::taskConversation(taskId, childRun, cursor);
            page = co_await m_model.send(std::move(request));
        } catch (...) {
            if (self) {
                m_state.conversationReadError = describeFailure(std::current_exception());
                markChanged();
            }
            co_return false;
        }
        if (!self)
            co_return false;
        // Only what the rest of the thread shows redraws it: a page that
        // brings events alone changes the time line alone.
        bool shown = false;
        const AgentRun *now = latestRun();
        if (page.children && (now ? std::optional(now->id) : std::nullopt) == childRun
            && *page.children != m_state.rosterChildren) {
            m_state.rosterChildren = *page.children;
            shown = true;
        }
        changeEntries(mergePage(m_state.events, page.events));
        if (!cursor && !m_state.cursor && m_state.previous != page.before) {
            m_state.previous = page.before;
            shown = true;
        }
        std::optional<std::int64_t> highest;
        for (const auto &e : page.events)
            highest = std::max(highest.value_or(e.seq), e.seq);
        m_state.cursor = std::max(m_state.cursor.value_or(0), highest.value_or(0));
        if (shown)
            markChanged();
        // A page that says more follows but brought nothing past the cursor
        // would have us ask the same question forever.
        const bool progressed = highest && (!cursor || *highest > *cursor);
        if (!page.hasMore || !progressed)
            co_return true;
    }
}

QCoro::Task<> TaskConversationController::readComments()
{
    QPointer<TaskConversationController> self(this);
    const std::string taskId = m_task.id;
    const std::optional<TaskConversationSubmission> sent =
        pendingRequest() ? std::optional(*pendingRequest()) : std::nullopt;
    ConversationComments reply;
    try {
        auto request = ops::taskComments(taskId, sent ? std::optional(sent->key()) : std::nullopt);
        reply = co_await m_model.send(std::move(request));
    } catch (...) {
        if (self) {
            m_state.conversationReadError = describeFailure(std::current_exception());
            markChanged();
        }
        co_return;
    }
    if (!self || reply.revision < m_state.commentsRevision)
        co_return;
    const bool shown = !m_state.hasLoadedConversation || m_state.conversationReadError;
    const std::vector<EntryChange> changes = commentChanges(m_state.comments, reply.comments);
    m_state.comments = std::move(reply.comments);
    m_state.commentsRevision = reply.revision;
    m_state.conversationReadError.reset();
    m_state.hasLoadedConversation = true;
    changeEntries(changes);
    if (shown)
        markChanged();
    const auto *pending = pendingRequest();
    if (!reply.composerAccepted || !sent || !pending || pending->key() != sent->key())
        co_return;
    clearAcceptedDraft(*sent);
    m_model.drafts().setSubmission(taskId, std::nullopt);
    m_model.drafts().flush(taskId);
}

QCoro::Task<> TaskConversationController::loadEarlier(std::int64_t cursor)
{
    if (m_state.previous != cursor || m_state.loadingEarlier)
        co_return;
    QPointer<TaskConversationController> self(this);
    m_state.loadingEarlier = true;
    markChanged();
    try {
        auto request = ops::earlierConversation(m_task.id, cursor);
        const ConversationPage page = co_await m_model.send(std::move(request));
        if (!self)
            co_return;
        changeEntries(mergePage(m_state.events, page.events));
        m_state.previous = page.before;
    } catch (...) {
        if (!self)
            co_return;
        m_state.error = describeFailure(std::current_exception());
    }
    m_state.loadingEarlier = false;
    markChanged();
}

QCoro::Task<> TaskConversationController::loadDraft()
{
    const int generation = ++m_draftGeneration;
    if (m_state.hasLoadedDraft)
        co_return;
    QPointer<TaskConversationController> self(this);
    const std::string taskId = m_task.id;
    ConversationDraft reply;
    try {
        auto request = ops::taskDraft(taskId);
        reply = co_await m_model.send(std::move(request));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self && generation == m_draftGeneration && !closedService(error))
            setError(describeFailure(error));
        co_return;
    }
    if (!self || generation != m_draftGeneration)
        co_return;
    // An unsent draft in the model is newer than what the service stored.
    m_state.draft = m_model.drafts().pending(taskId).value_or(reply.text);
    m_state.hasLoadedDraft = true;
    markChanged();
    if (!pendingRequest())
        m_model.drafts().flush(taskId);
}

QCoro::Task<> TaskConversationController::loadOptions()
{
    const int generation = ++m_optionsGeneration;
    QPointer<TaskConversationController> self(this);
    try {
        auto request = ops::agentOptions<std::optional<ConversationAgentOptions>>(m_task.boardId);
        auto reply = co_await m_model.send(std::move(request));
        if (!self || generation != m_optionsGeneration || !reply)
            co_return; // a null reply keeps the options held
        m_state.options = std::move(reply);
        markChanged();
    } catch (...) {
        // A failed read keeps the options held and shows nothing.
        qCInfo(lcWorkspaceViews, "The composer's agent options did not load: %s",
               describeFailure(std::current_exception()).c_str());
    }
}

QCoro::Task<> TaskConversationController::loadEfforts(Agent agent)
{
    const int generation = ++m_effortGeneration;
    if (const AgentRun *run = latestRun(); run && run->threadId)
        co_return; // a conversation under way keeps its agent's settings
    QPointer<TaskConversationController> self(this);
    std::vector<AgentEffortOptions::Model> models;
    try {
        auto request = ops::agentEfforts(std::string(json::textOf(agent)));
        auto reply = co_await m_model.send(std::move(request));
        if (reply)
            models = std::move(reply->models);
    } catch (...) {
        // No efforts are offered for the agent until the next read.
    }
    if (!self || generation != m_effortGeneration)
        co_return;
    m_state.effortOptions[agent] = std::move(models);
    markChanged();
}

QCoro::Task<> TaskConversationController::loadRecovery()
{
    const int generation = ++m_recoveryGeneration;
    if (m_state.closedRecovery) {
        m_state.closedRecovery.reset();
        markChanged();
    }
    const AgentRun *run = latestRun();
    if (m_task.status != WorkStatus::done || !rules::agentConnectionReady(facts().workspace) || !run
        || !run->threadId)
        co_return;
    QPointer<TaskConversationController> self(this);
    std::optional<TaskAgentRecovery> reply;
    try {
        auto request = ops::getTaskAgentRun(m_task.id);
        reply = co_await m_model.send(std::move(request));
    } catch (...) {
        reply.reset();
    }
    if (!self || generation != m_recoveryGeneration)
        co_return;
    m_state.closedRecovery = std::move(reply);
    markChanged();
}

} // namespace quillmere::conversation
