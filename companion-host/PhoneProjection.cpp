#include "companion-host/PhoneProjection.h"

#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/records/Agent.h"

#include <algorithm>
#include <chrono>

namespace quillmere::companion {

using pairwell::PhoneRunSummary;

std::optional<pairwell::Timestamp> serviceDate(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    const auto instant = pairwell::TaskCreationOrder::date(*text);
    if (!instant)
        return std::nullopt;
    return pairwell::Timestamp::fromTime(std::chrono::time_point_cast<json::SystemTime::duration>(*instant));
}

namespace {

PhoneRunSummary::Phase phaseOf(const AgentRun &run)
{
    using Phase = PhoneRunSummary::Phase;
    const auto state = json::valueOf<RunState>(run.state);
    if (!state)
        return Phase::unknown;
    switch (*state) {
    case RunState::queued:
        return Phase::queued;
    case RunState::starting:
        return Phase::starting;
    case RunState::working:
        return run.awaitingProvider == true || run.stopRequestedAt ? Phase::awaitingProvider : Phase::working;
    case RunState::needsInput:
    case RunState::waitingInput:
        return Phase::needsInput;
    case RunState::review:
        return Phase::review;
    case RunState::done:
        return Phase::completed;
    case RunState::canceled:
        return Phase::stopped;
    case RunState::failed:
        return Phase::failed;
    case RunState::interrupted:
        return Phase::interrupted;
    }
    return Phase::unknown;
}

} // namespace

std::optional<PhoneRunSummary> runSummary(const AgentRun &run, bool canStop, bool pairedStops)
{
    const auto updatedAt = serviceDate(run.updatedAt);
    if (!updatedAt)
        return std::nullopt;
    const bool stoppable = pairedStops && run.isActive();
    std::optional<bool> stopRequested;
    if (stoppable && run.stopRequestedAt)
        stopRequested = true;
    std::optional<bool> canRequestStop;
    if (stoppable && canStop && !stopRequested)
        canRequestStop = true;
    std::optional<pairwell::PhoneAgent> handedOffFrom;
    if (run.handoff && run.handoff->previousAgent)
        handedOffFrom = json::valueOf<pairwell::PhoneAgent>(*run.handoff->previousAgent);
    return PhoneRunSummary::make(run.id, phoneAgent(run.agent), phaseOf(run), *updatedAt, canRequestStop, stopRequested,
                                 run.changes, handedOffFrom);
}

pairwell::PhoneSnapshot projection(const TicketSnapshot &ticket, const pairwell::Uuid &workspaceID,
                                   const ProjectionSwitches &switches, const std::string &computerName,
                                   pairwell::Timestamp now)
{
    const Workspace &workspace = ticket.workspace;
    std::map<std::string, const AgentRun *> runsByTask;
    std::map<std::string, const AgentRun *> runsByID;
    std::map<std::string, pairwell::PhoneAgentPickup> pickups;
    for (const AgentRun &run : workspace.agentRuns) {
        runsByTask.emplace(run.taskId, &run);
        runsByID.emplace(run.id, &run);
        if (const auto at = serviceDate(run.pickedUpAt))
            pickups.emplace(run.id, pairwell::PhoneAgentPickup{run.id, *at});
    }

    pairwell::PhoneSnapshot::Input input;
    input.workspaceID = workspaceID;
    input.revision = workspace.revision;
    input.updatedAt = now;
    for (const Board &board : workspace.boards)
        input.projects.push_back({board.id, board.name, serviceDate(board.createdAt)});

    std::vector<const WorkItem *> trashed;
    for (const WorkItem &task : workspace.tasks) {
        if (task.deleted) {
            trashed.push_back(&task);
            continue;
        }
        const auto status = json::valueOf<pairwell::PhoneTaskStatus>(json::textOf(task.status));
        const auto priority = json::valueOf<pairwell::PhoneTaskPriority>(json::textOf(task.priority));
        if (!status || !priority)
            continue;
        pairwell::PhoneTask phone;
        phone.id = task.id;
        phone.projectID = task.boardId;
        phone.title = task.title;
        phone.notes = task.notes;
        phone.planMarkdown = task.planMarkdown;
        phone.issueType = task.issueType.value_or(pairwell::IssueType::issue);
        phone.definitionOfDone = task.definitionOfDone;
        phone.status = *status;
        phone.priority = *priority;
        phone.dueDate = task.dueDate;
        phone.revision = task.revision;
        phone.taskKey = task.taskKey;
        phone.position = task.position;
        phone.createdAt = serviceDate(task.createdAt);
        phone.updatedAt = serviceDate(task.updatedAt);
        phone.archivedAt = serviceDate(task.archivedAt);
        phone.completedAt = serviceDate(task.recordedCompletionAt);

        const auto firstRun = runsByTask.find(task.id);
        if (task.status == WorkStatus::todo && firstRun != runsByTask.end()) {
            const AgentRun &run = *firstRun->second;
            if (!run.pickedUpAt && (run.stateIs(RunState::failed) || run.stateIs(RunState::interrupted)))
                phone.agentDispatchError = "See this task on your computer for details.";
        }
        const auto assignment = workspace.agentAssignments.find(task.id);
        phone.assigned = assignment != workspace.agentAssignments.end();
        if (phone.assigned)
            if (const auto pickup = pickups.find(assignment->second); pickup != pickups.end())
                phone.agentPickup = pickup->second;

        const AgentRun *chosen = nullptr;
        if (phone.assigned)
            if (const auto run = runsByID.find(assignment->second); run != runsByID.end())
                chosen = run->second;
        if (!chosen && firstRun != runsByTask.end())
            chosen = firstRun->second;
        if (chosen) {
            const bool canStop = phone.assigned && chosen->id == assignment->second && !task.archivedAt
                                 && (task.status == WorkStatus::sent || task.status == WorkStatus::working);
            phone.runSummary = runSummary(*chosen, canStop, switches.pairedStops);
        }
        input.tasks.push_back(std::move(phone));
    }

    std::stable_sort(trashed.begin(), trashed.end(), [](const WorkItem *a, const WorkItem *b) {
        return a->deletedAt.value_or(std::string()) > b->deletedAt.value_or(std::string());
    });
    std::vector<pairwell::PhoneTrashedTask> trashedTasks;
    for (const WorkItem *task : trashed)
        trashedTasks.push_back({.id = task->id,
                                .projectID = task->boardId,
                                .title = task->title,
                                .revision = task->revision,
                                .updatedAt = serviceDate(task->updatedAt),
                                .deletedAt = serviceDate(task->deletedAt),
                                .taskKey = task->taskKey});
    input.trashedTasks = std::move(trashedTasks);
    input.hostName = computerName;
    input.defaultAgent = ticket.defaultAgent;
    input.availableAgents = ticket.availableAgents;
    input.agentModels = ticket.agentModels;
    input.agentConnectionReady = ticket.agentConnectionReady;
    input.commentsByTask = ticket.commentsByTask;
    input.filesByTask = ticket.filesByTask;
    input.historyByTask = ticket.historyByTask;
    input.activityByTask = ticket.activityByTask;
    input.captureProjectID = workspace.selectedBoard;
    input.supportsNoteEditing = input.supportsFieldEditing = input.includesCardMetadata = true;
    input.supportsDispatchComments = input.supportsTaskOverrides = input.supportsBulkArchive = true;
    input.supportsTaskReordering = input.supportsTaskOrganization = input.supportsTaskPlans = true;
    input.supportsTaskTypes = input.supportsCommentActivity = input.includesCompletionDates = true;
    input.includesTaskUpdateDates = input.supportsRevisionWithdrawal = input.includesRunSummaries = true;
    input.keepsProviderActivityOnHost = input.supportsTaskChanges = true;
    input.supportsPairedMessages = switches.pairedMessages;
    input.supportsPairedQuestions = switches.pairedQuestions;
    input.supportsPairedThreads = switches.pairedThreads;
    input.supportsPairedPermissions = switches.pairedPermissions;
    input.supportsPairedCouncil = switches.pairedCouncil;
    input.supportsPairedStops = switches.pairedStops;
    input.supportsVideoFiles = switches.videoFiles;
    return pairwell::PhoneSnapshot::make(std::move(input));
}

} // namespace quillmere::companion
