#include "ui/conversation/logic/ConversationRules.h"

#include "pairwell/markdown/MarkdownText.h"
#include "ui/conversation/logic/ConversationTimeline.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>

namespace quillmere::conversation {

namespace {

constexpr std::array<RunState, 4> kReviewableStates{RunState::waitingInput, RunState::review, RunState::failed,
                                                    RunState::interrupted};

bool isReviewable(const AgentRun &run)
{
    return std::any_of(kReviewableStates.begin(), kReviewableStates.end(),
                       [&](RunState state) { return run.stateIs(state); });
}

bool supports(const std::optional<ConversationAgentOptions> &options, std::optional<bool> ConversationAgentOptions::*flag)
{
    return options && (*options).*flag == true;
}

bool assignedTo(const ThreadFacts &f, const AgentRun &run)
{
    if (!f.workspace)
        return false;
    const auto it = f.workspace->agentAssignments.find(f.task.id);
    return it != f.workspace->agentAssignments.end() && it->second == run.id;
}

} // namespace

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            ++units;       // the first byte of a scalar
        if (b >= 0xF0)
            ++units;       // beyond the basic plane: a surrogate pair
    }
    return units;
}

bool isActive(const AgentRun *run)
{
    return run && run->isActive();
}

namespace rules {

bool agentConnectionReady(const Workspace *workspace)
{
    return workspace && workspace->agentConnectionReady == true;
}

bool openForWork(const WorkItem &task)
{
    return !task.deleted && !task.archivedAt;
}

bool waiting(const ThreadFacts &f)
{
    const AgentRun *run = latestRun(f);
    return run && ((run->isActive() && run->approval) || run->stateIs(RunState::waitingInput));
}

std::vector<ConversationEvent> childEvents(const ThreadFacts &f)
{
    std::vector<ConversationEvent> out;
    const AgentRun *run = latestRun(f);
    if (!run)
        return out;
    for (const auto &e : f.state.rosterChildren)
        if (e.runId == run->id)
            out.push_back(e);
    return out;
}

std::optional<Agent> providerChoice(const ThreadFacts &f)
{
    if (const AgentRun *run = latestRun(f); run && run->threadId)
        return run->agent; // a run with a conversation keeps its agent
    if (f.state.provider)
        return f.state.provider;
    if (f.state.options)
        return f.state.options->defaultAgent;
    return std::nullopt;
}

std::vector<std::string> efforts(const ThreadFacts &f)
{
    const auto agent = providerChoice(f);
    if (!agent || !f.state.selectedModel)
        return {};
    const auto entry = f.state.effortOptions.find(*agent);
    if (entry == f.state.effortOptions.end())
        return {};
    for (const auto &model : entry->second)
        if (model.id == *f.state.selectedModel)
            return model.efforts;
    return {};
}

bool supportsIsolation(const ThreadFacts &f)
{
    return supports(f.state.options, &ConversationAgentOptions::supportsTaskIsolation)
           && providerChoice(f) == Agent::codex && !latestRun(f);
}

std::optional<std::string> serializedProjectFolder(const ThreadFacts &f)
{
    const auto agent = providerChoice(f);
    if (!supports(f.state.options, &ConversationAgentOptions::supportsTaskIsolation) || !agent
        || *agent == Agent::codex || latestRun(f))
        return std::nullopt;
    return f.state.options->workingFolder;
}

bool canReviewHandoff(const ThreadFacts &f)
{
    if (!supports(f.state.options, &ConversationAgentOptions::supportsProviderHandoff))
        return false;
    if (!agentConnectionReady(f.workspace) || f.pendingRequest)
        return false;
    const AgentRun *run = latestRun(f);
    if (!run || !run->threadId || run->isActive() || run->taskWorkspace)
        return false;
    if (!assignedTo(f, *run))
        return false;
    if (!openForWork(f.task) || f.task.status != WorkStatus::working)
        return false;
    return isReviewable(*run) || run->resumableStop == true;
}

bool canStartHandoff(const ThreadFacts &f)
{
    if (!supports(f.state.options, &ConversationAgentOptions::supportsProviderHandoff))
        return false;
    if (!agentConnectionReady(f.workspace) || f.pendingRequest)
        return false;
    const AgentRun *run = latestRun(f);
    if (!run || !run->threadId || run->taskWorkspace)
        return false;
    if (f.state.handoffAfterStop)
        return false;
    if (!openForWork(f.task) || f.task.status != WorkStatus::working)
        return false;
    if (canReviewHandoff(f))
        return true;
    // An active run can be stopped first, unless a stop is already on its way.
    return run->isActive() && !run->stopRequestedAt && run->pickedUpAt;
}

bool needsForcedDone(const ThreadFacts &f)
{
    if (f.task.status == WorkStatus::sent)
        return true;
    return f.workspace && f.workspace->agentAssignments.contains(f.task.id);
}

std::vector<Agent> handoffProviders(const ThreadFacts &f)
{
    std::vector<Agent> out;
    if (!f.state.options)
        return out;
    const AgentRun *run = latestRun(f);
    for (const Agent a : f.state.options->availableAgents)
        if (!run || a != run->agent)
            out.push_back(a);
    return out;
}

bool canReopen(const ThreadFacts &f)
{
    if (f.task.status != WorkStatus::done)
        return false;
    const auto &recovery = f.state.closedRecovery;
    const std::optional<std::string> r = recovery && recovery->run ? std::optional(recovery->run->id) : std::nullopt;
    const AgentRun *run = latestRun(f);
    const std::optional<std::string> l = run ? std::optional(run->id) : std::nullopt;
    if (r != l)
        return false;
    if (!recovery || recovery->recovery.requiresReopen != true)
        return false;
    const auto &actions = recovery->recovery.actions;
    return std::find(actions.begin(), actions.end(), "queue") != actions.end();
}

bool canSend(const ThreadFacts &f)
{
    if (f.reconnecting || f.serviceError || !agentConnectionReady(f.workspace) || f.pendingRequest)
        return false;
    if (const AgentRun *run = latestRun(f); run && run->stopRequestedAt)
        return false;
    if (!openForWork(f.task) || (f.task.status == WorkStatus::done && !canReopen(f)))
        return false;
    const std::string text = pairwell::mdtext::trimmed(f.state.draft);
    if (text.empty() || utf16Length(text) > kDraftLimit)
        return false;
    return providerChoice(f).has_value();
}

const AgentRun *steeringTurn(const ThreadFacts &f)
{
    if (!supports(f.state.options, &ConversationAgentOptions::supportsCodexSteering))
        return nullptr;
    if (!agentConnectionReady(f.workspace))
        return nullptr;
    const AgentRun *run = latestRun(f);
    if (!isActive(run))
        return nullptr;
    if (run->agent != Agent::codex || !run->stateIs(RunState::working) || !run->codexTurnId || run->approval
        || run->stopRequestedAt)
        return nullptr;
    return f.state.stopTarget ? nullptr : run;
}

std::optional<std::string> editorFolder(const ThreadFacts &f)
{
    std::optional<std::string> folder;
    if (const AgentRun *run = latestRun(f))
        folder = run->workingFolder;
    else if (f.state.options)
        folder = f.state.options->workingFolder;
    if (folder && folder->empty())
        return std::nullopt;
    return folder;
}

bool canUsePreviewTool(const ThreadFacts &f, bool localAgentToolsEnabled, bool qaBuild, bool switchOn)
{
    if (!localAgentToolsEnabled && !(qaBuild && switchOn))
        return false;
    return f.state.hasLoadedDraft && openForWork(f.task);
}

bool canDraftText(const ThreadFacts &f)
{
    return supports(f.state.options, &ConversationAgentOptions::supportsTaskText) && f.state.hasLoadedDraft
           && openForWork(f.task) && providerChoice(f).has_value();
}

bool offersCouncil(const ThreadFacts &f)
{
    return supports(f.state.options, &ConversationAgentOptions::supportsAgentCouncil);
}

bool offersAdvice(const ConversationEvent &event, const std::optional<ConversationAgentOptions> &options)
{
    return event.id.starts_with("council-result:") && event.runId
           && supports(options, &ConversationAgentOptions::supportsAgentCouncil);
}

bool canOpenCodexGoal(const ThreadFacts &f)
{
    if (!supports(f.state.options, &ConversationAgentOptions::supportsCodexGoals) || f.task.deleted)
        return false;
    const AgentRun *run = latestRun(f);
    if (!run || run->agent != Agent::codex || !run->threadId)
        return false;
    return f.task.status == WorkStatus::working || f.task.status == WorkStatus::done || f.task.archivedAt;
}

bool canListAgentActions(const ThreadFacts &f)
{
    if (!supports(f.state.options, &ConversationAgentOptions::supportsAgentActions) || !openForWork(f.task))
        return false;
    const AgentRun *run = latestRun(f);
    const bool folder = (f.state.options->workingFolder && !f.state.options->workingFolder->empty())
                        || (run && run->threadId);
    return folder && providerChoice(f).has_value();
}

TaskTextChoice taskTextChoice(const ThreadFacts &f, Agent agent)
{
    TaskTextChoice choice{.agent = agent, .model = f.state.selectedModel, .modelTitle = std::nullopt,
                          .effort = f.state.selectedEffort};
    if (const AgentRun *run = latestRun(f)) {
        if (run->model)
            choice.model = run->model;
        if (run->effort)
            choice.effort = run->effort;
    }
    if (choice.model && f.state.options)
        for (const auto &m : f.state.options->agentModels)
            if (m.agent == phoneAgent(agent) && m.id == *choice.model) {
                choice.modelTitle = m.title;
                break;
            }
    return choice;
}

bool rowRunWorthShowing(const AgentRun &run, WorkStatus taskStatus)
{
    if (run.isActive())
        return true;
    if (!run.stopRequestedAt
        && (run.approval || run.stateIs(RunState::needsInput) || run.stateIs(RunState::waitingInput)))
        return true;
    return taskStatus == WorkStatus::working && run.stateIs(RunState::review);
}

} // namespace rules

namespace {

DraftJoin joined(std::string_view draft, std::string separator)
{
    const std::size_t used = utf16Length(draft) + utf16Length(separator);
    return {.separator = std::move(separator), .availableLength = used < kDraftLimit ? kDraftLimit - used : 0};
}

bool endsInWhitespace(std::string_view draft)
{
    if (draft.empty())
        return false;
    // Back to the first byte of the last scalar (at most four bytes).
    std::size_t lead = draft.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(draft[lead]) & 0xC0) == 0x80 && draft.size() - lead < 4)
        --lead;
    const auto last = QString::fromUtf8(draft.data() + lead, qsizetype(draft.size() - lead)).toUcs4();
    return !last.isEmpty() && QChar::isSpace(last.back());
}

} // namespace

DraftJoin dictationJoin(std::string_view draft)
{
    return joined(draft, draft.empty() || endsInWhitespace(draft) ? std::string() : std::string(" "));
}

DraftJoin paragraphJoin(std::string_view draft)
{
    return joined(draft, draft.empty() ? std::string() : std::string("\n\n"));
}

SendRoad sendRoad(const ThreadFacts &f)
{
    if (!rules::canSend(f) || !rules::providerChoice(f))
        return SendRoad::nothing;
    if (rules::canReopen(f))
        return SendRoad::reviewReopen;
    const AgentRun *run = rules::latestRun(f);
    if (run && run->threadId && (run->stateIs(RunState::interrupted) || run->resumableStop == true))
        return SendRoad::recover;
    if (isActive(run))
        return SendRoad::comment;
    if (!run || !run->threadId || f.task.status != WorkStatus::working)
        return SendRoad::start;
    return SendRoad::comment;
}

} // namespace quillmere::conversation
