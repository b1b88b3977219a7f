#include "model/WorkspaceModel.h"
#include "model/WorkspaceSheet.h"
#include "pairwell/markdown/MarkdownText.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <utility>

namespace quillmere::conversation {

namespace {

// Sending, the run controls and the tracked composer request. The request
// lives in the model, so its completion settles the model's entry even when
// the thread is gone by then; only the thread's own refresh is skipped.

// The service refused the request before doing anything.
std::optional<std::string> rejection(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &failure) {
        return failure.rejected ? std::optional(failure.message) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void TaskConversationController::submit()
{
    const ThreadFacts f = facts();
    const SendRoad road = sendRoad(f);
    const auto agent = rules::providerChoice(f);
    const std::string text = pairwell::mdtext::trimmed(m_state.draft);
    switch (road) {
    case SendRoad::nothing:
        return;
    case SendRoad::reviewReopen:
        m_state.reviewingReopen = true;
        markChanged();
        return;
    case SendRoad::recover:
        resume(*latestRun(), false);
        return;
    case SendRoad::comment: {
        submitText(ops::addComposerComment(m_task.id, text));
        return;
    }
    case SendRoad::start: {
        const ops::AgentStart start{.agent = std::string(json::textOf(*agent)),
                                    .model = m_state.selectedModel,
                                    .effort = m_state.selectedEffort,
                                    .dispatchComment = text};
        submitText(rules::supportsIsolation(f) && m_state.isolatesFiles ? ops::startIsolatedTask(m_task, start)
                                                                        : ops::moveTaskToAgent(m_task, start));
        return;
    }
    }
}

void TaskConversationController::steer()
{
    const ThreadFacts f = facts();
    if (!rules::canSend(f))
        return;
    const AgentRun *run = rules::steeringTurn(f);
    if (!run || !run->codexTurnId)
        return;
    submitText(ops::steerCodexTurn(m_task.id, m_task.revision, run->id, *run->codexTurnId, m_state.draft));
}

void TaskConversationController::resume(const AgentRun &run, bool reopen)
{
    const ThreadFacts f = facts();
    if (!rules::canSend(f))
        return;
    const AgentRun *latest = rules::latestRun(f);
    if (!latest || latest->id != run.id || (reopen && !rules::canReopen(f)))
        return;
    submitText(ops::recoverAgentRun(m_task.id, run.id, m_task.revision, m_state.draft, reopen,
                                    ops::composerRequestKey()));
}

void TaskConversationController::submitText(ops::Call<EmptyResponse> request)
{
    write(TaskConversationSubmission{.request = std::move(request),
                                     .text = pairwell::mdtext::trimmed(m_state.draft),
                                     .retryError = std::nullopt});
}

void TaskConversationController::write(TaskConversationSubmission submission)
{
    if (m_model.store().workspaceReconnecting() || m_model.store().workspaceServiceError())
        return;
    if (const auto *pending = pendingRequest()) {
        if (!pending->retryError || pending->key() != submission.key())
            return; // one request per task: in flight, or another one failed
    }
    // The model keeps it without the error; the send still knows it is a
    // retry. (Not a copy with its optional reset: g++ 12 at -O2 reads that as
    // a string used uninitialised.)
    std::optional<std::string> retryError = std::exchange(submission.retryError, std::nullopt);
    m_model.drafts().setSubmission(m_task.id, submission);
    submission.retryError = std::move(retryError);
    setError(std::nullopt);
    sendSubmission(QPointer<WorkspaceModel>(&m_model), QPointer<TaskConversationController>(this), m_task.id,
                   std::move(submission));
}

void TaskConversationController::retry()
{
    if (const auto *pending = pendingRequest(); pending && pending->retryError)
        write(*pending);
}

QCoro::Task<> TaskConversationController::sendSubmission(QPointer<WorkspaceModel> model,
                                                         QPointer<TaskConversationController> thread,
                                                         std::string taskId, TaskConversationSubmission submission)
{
    const bool retry = submission.retryError.has_value();
    const std::string key = submission.key();
    const auto stillPending = [&] {
        if (!model)
            return false;
        const auto &all = model->drafts().submissions();
        const auto it = all.find(taskId);
        return it != all.end() && it->second.key() == key;
    };
    std::exception_ptr error;
    try {
        // A named request: see "g++ 12 and coroutines" in docs/architecture.md.
        ops::Call<EmptyResponse> call = submission.request;
        co_await model->send(std::move(call));
    } catch (...) {
        error = std::current_exception();
    }
    if (!stillPending())
        co_return; // replaced or cleared meanwhile: the reply is no longer the task's
    if (error) {
        if (const auto message = rejection(error); message && !retry) {
            model->drafts().setSubmission(taskId, std::nullopt);
            if (thread)
                thread->setError(*message); // the draft stays for the user to edit
            co_return;
        }
        submission.retryError = describeFailure(error);
        model->drafts().setSubmission(taskId, std::move(submission));
        co_return;
    }
    // The service's own events ask for what shows the request: its
    // "changed" the read of the changes, its "task-run" the conversation's.
    if (thread) {
        thread->followTakenRequest(submission);
        co_return;
    }
    model->drafts().clearAccepted(taskId, submission.text);
    if (stillPending())
        model->drafts().setSubmission(taskId, std::nullopt);
}

void TaskConversationController::clearAcceptedDraft(const TaskConversationSubmission &submission)
{
    m_model.drafts().clearAccepted(m_task.id, submission.text);
    if (pairwell::mdtext::trimmed(m_state.draft) != submission.text)
        return; // edited since it was sent: the new text stays
    m_state.draft.clear();
    m_state.reviewingReopen = false;
    markChanged();
}

void TaskConversationController::cancelReopen()
{
    m_state.reviewingReopen = false;
    markChanged();
}

void TaskConversationController::confirmReopen()
{
    m_state.reviewingReopen = false;
    markChanged();
    if (const AgentRun *run = latestRun())
        resume(AgentRun(*run), true);
}

// Runs.

void TaskConversationController::perform(ops::Call<EmptyResponse> request)
{
    performTask(std::move(request));
}

QCoro::Task<TaskConversationController::PerformOutcome>
TaskConversationController::performTask(ops::Call<EmptyResponse> request)
{
    QPointer<TaskConversationController> self(this);
    QPointer<WorkspaceModel> model(&m_model);
    try {
        co_await model->send(std::move(request));
    } catch (...) {
        if (self)
            setError(describeFailure(std::current_exception()));
        co_return PerformOutcome::callFailed;
    }
    try {
        if (model)
            co_await model->store().refresh();
    } catch (...) {
        if (self)
            setError(describeFailure(std::current_exception()));
        co_return PerformOutcome::refreshFailed;
    }
    if (self)
        co_await refresh();
    co_return PerformOutcome::done;
}

void TaskConversationController::requestStop()
{
    const AgentRun *run = latestRun();
    if (!isActive(run) || m_state.stopTarget || run->stopRequestedAt)
        return;
    m_state.stopTarget = run->id;
    markChanged();
}

void TaskConversationController::keepRunning()
{
    m_state.stopTarget.reset();
    markChanged();
}

void TaskConversationController::confirmStop()
{
    const std::optional<std::string> target = m_state.stopTarget;
    m_state.stopTarget.reset();
    markChanged();
    if (target)
        perform(ops::taskStop(*target));
}

void TaskConversationController::startHandoff()
{
    if (rules::canReviewHandoff(facts())) {
        reviewHandoff();
        return;
    }
    m_state.confirmingHandoffStop = true;
    markChanged();
}

void TaskConversationController::keepRunningBeforeHandoff()
{
    m_state.confirmingHandoffStop = false;
    markChanged();
}

void TaskConversationController::confirmHandoffStop()
{
    const AgentRun *run = latestRun();
    m_state.confirmingHandoffStop = false;
    markChanged();
    if (!isActive(run))
        return;
    m_state.handoffAfterStop = run->id;
    stopForHandoff(run->id);
}

QCoro::Task<> TaskConversationController::stopForHandoff(std::string runId)
{
    QPointer<TaskConversationController> self(this);
    auto request = ops::taskStop(runId);
    const PerformOutcome outcome = co_await performTask(std::move(request));
    // The stop itself failed: nothing will stop, so nothing waits any more
    // (the error line says why). A failed refresh after a good stop keeps
    // waiting for the run to end.
    if (self && outcome == PerformOutcome::callFailed && m_state.handoffAfterStop == runId) {
        m_state.handoffAfterStop.reset();
        markChanged();
    }
}

void TaskConversationController::reviewHandoff()
{
    const ThreadFacts f = facts();
    const AgentRun *run = rules::latestRun(f);
    const auto &options = m_state.options;
    if (!rules::canReviewHandoff(f) || !run || !options || options->workingFolder.value_or("").empty())
        return;
    std::vector<Agent> providers = rules::handoffProviders(f);
    // Nobody can take over: Settings is where another agent gets set up.
    if (providers.empty()) {
        m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
        return;
    }
    m_handoff = HandoffReview{.runId = run->id,
                              .folder = *options->workingFolder,
                              .providers = std::move(providers),
                              .models = options->agentModels,
                              .replies = handoffReplies(m_state.events)};
    markChanged();
}

void TaskConversationController::closeHandoffReview()
{
    m_handoff.reset();
    markChanged();
}

void TaskConversationController::markDone()
{
    if (rules::needsForcedDone(facts())) {
        m_state.confirmingDone = true;
        markChanged();
        return;
    }
    if (m_model.window().draftDirty()) {
        m_model.window().setBanner(WindowState::kUnsavedChanges);
        return;
    }
    m_model.move(m_task, WorkStatus::done);
}

void TaskConversationController::cancelDone()
{
    m_state.confirmingDone = false;
    markChanged();
}

void TaskConversationController::confirmDone()
{
    m_state.confirmingDone = false;
    markChanged();
    // Through the model's perform: a failure is the model's notice, never lost.
    QPointer<WorkspaceModel> model(&m_model);
    const std::string id = m_task.id;
    m_model.perform([model, id]() -> QCoro::Task<> {
        if (model) {
            auto request = ops::forceCompleteTask(id);
            co_await model->send(std::move(request));
        }
    });
}

void TaskConversationController::answerQuestions(const std::string &runId, const std::string &approvalId,
                                                 const std::map<std::string, std::vector<std::string>> &answers)
{
    perform(ops::taskAnswer(runId, approvalId, answers));
}

void TaskConversationController::answerApproval(bool allow)
{
    const AgentRun *run = latestRun();
    if (!isActive(run) || !run->approval)
        return;
    perform(ops::answerAgentApproval(run->id, run->approval->id, allow));
}

void TaskConversationController::withdraw(const std::string &commentId)
{
    perform(ops::withdrawRevisionRequest(m_task.id, commentId));
}

} // namespace quillmere::conversation
