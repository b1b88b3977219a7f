#include "pairwell/companion/phone/PhoneSnapshot.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pairwell {

namespace {

std::optional<bool> storedFlag(bool argument)
{
    return argument ? std::optional<bool>(true) : std::nullopt;
}

} // namespace

PhoneSnapshot PhoneSnapshot::make(Input in)
{
    PhoneSnapshot s;
    s.version = 1;
    s.workspaceID = in.workspaceID;
    s.revision = in.revision;
    s.updatedAt = in.updatedAt;
    s.projects = std::move(in.projects);
    s.tasks = std::move(in.tasks);
    // The phone is not offered Gemini; the unfiltered settings still travel in
    // `agentChoices` for readers that know it.
    if (in.defaultAgent != PhoneAgent::gemini)
        s.defaultAgent = in.defaultAgent;
    if (in.availableAgents) {
        s.availableAgents.emplace();
        std::copy_if(in.availableAgents->begin(), in.availableAgents->end(), std::back_inserter(*s.availableAgents),
                     [](PhoneAgent agent) { return agent != PhoneAgent::gemini; });
    }
    if (in.agentModels) {
        s.agentModels.emplace();
        std::copy_if(in.agentModels->begin(), in.agentModels->end(), std::back_inserter(*s.agentModels),
                     [](const AgentModelChoice &model) { return model.agent != PhoneAgent::gemini; });
    }
    if (in.availableAgents || in.agentModels)
        s.agentChoices = PhoneAgentChoices{.defaultAgent = in.defaultAgent,
                                           .availableAgents = std::move(in.availableAgents),
                                           .agentModels = std::move(in.agentModels)};
    s.agentConnectionReady = in.agentConnectionReady;
    s.commentsByTask = std::move(in.commentsByTask);
    s.filesByTask = std::move(in.filesByTask);
    s.trashedTasks = std::move(in.trashedTasks);
    s.captureProjectID = std::move(in.captureProjectID);
    s.hostName = std::move(in.hostName);
    s.historyByTask = std::move(in.historyByTask);
    s.activityByTask = std::move(in.activityByTask);

    s.noteEditing = storedFlag(in.supportsNoteEditing);
    s.fieldEditing = storedFlag(in.supportsFieldEditing);
    s.cardMetadata = storedFlag(in.includesCardMetadata);
    s.dispatchComments = storedFlag(in.supportsDispatchComments);
    s.taskOverrides = storedFlag(in.supportsTaskOverrides);
    s.bulkArchive = storedFlag(in.supportsBulkArchive);
    s.taskReordering = storedFlag(in.supportsTaskReordering);
    s.taskOrganization = storedFlag(in.supportsTaskOrganization);
    s.taskPlans = storedFlag(in.supportsTaskPlans);
    s.taskTypes = storedFlag(in.supportsTaskTypes);
    s.commentActivity = storedFlag(in.supportsCommentActivity);
    s.completionDates = storedFlag(in.includesCompletionDates);
    s.taskUpdateDates = storedFlag(in.includesTaskUpdateDates);
    s.revisionWithdrawal = storedFlag(in.supportsRevisionWithdrawal);
    s.runSummaries = storedFlag(in.includesRunSummaries);
    s.pairedMessages = storedFlag(in.supportsPairedMessages);
    s.pairedStops = storedFlag(in.supportsPairedStops);
    s.pairedQuestions = storedFlag(in.supportsPairedQuestions);
    s.pairedPermissions = storedFlag(in.supportsPairedPermissions);
    s.pairedCouncil = storedFlag(in.supportsPairedCouncil);
    s.pairedThreads = storedFlag(in.supportsPairedThreads);
    s.videoFiles = storedFlag(in.supportsVideoFiles);
    s.taskChanges = storedFlag(in.supportsTaskChanges);
    s.keepsProviderActivityOnHost = storedFlag(in.keepsProviderActivityOnHost);
    return s;
}

PhoneAgentChoices PhoneSnapshot::agents() const
{
    if (agentChoices)
        return *agentChoices;
    return PhoneAgentChoices{
        .defaultAgent = defaultAgent, .availableAgents = availableAgents, .agentModels = agentModels};
}

PhoneSnapshot::ByTask<PhoneRunSummary> PhoneSnapshot::runsByTask() const
{
    ByTask<PhoneRunSummary> runs;
    if (!includesRunSummaries())
        return runs;
    for (const PhoneTask &task : tasks)
        if (task.runSummary)
            runs.insert_or_assign(task.id, *task.runSummary);
    return runs;
}

int PhoneSnapshot::projectionVersion() const
{
    // Each capability the phone learned to read raised the version by one;
    // the newest one present decides.
    const std::pair<bool, int> steps[] = {
        {on(keepsProviderActivityOnHost), 26},
        {on(runSummaries), 25},
        {agentChoices.has_value() || on(revisionWithdrawal), 24},
        {filesByTask.has_value(), 23},
        {on(taskUpdateDates), 22},
        {agentConnectionReady.has_value(), 21},
        {on(completionDates), 20},
        {on(commentActivity), 19},
        {activityByTask.has_value(), 18},
        {historyByTask.has_value(), 17},
        {on(taskTypes), 16},
        {on(taskPlans), 15},
        {on(taskOrganization), 14},
        {on(taskReordering), 13},
        {on(bulkArchive), 12},
        {on(taskOverrides), 11},
        {hostName.has_value(), 10},
        {captureProjectID.has_value(), 9},
        {trashedTasks.has_value(), 8},
        {on(dispatchComments), 7},
        {agentModels.has_value(), 6},
        {availableAgents.has_value(), 5},
        {on(cardMetadata), 4},
        {on(fieldEditing), 3},
        {on(noteEditing), 2},
        {commentsByTask.has_value(), 1},
    };
    for (const auto &[holds, result] : steps)
        if (holds)
            return result;
    return 0;
}

PhoneSnapshot::RefreshState PhoneSnapshot::refreshState() const
{
    return RefreshState{.agents = agents(),
                        .agentConnectionReady = agentConnectionReady,
                        .captureProjectID = captureProjectID,
                        .hostName = hostName,
                        .runs = runsByTask(),
                        .projectionVersion = projectionVersion(),
                        .pairedMessages = supportsPairedMessages(),
                        .pairedStops = supportsPairedStops(),
                        .pairedQuestions = supportsPairedQuestions(),
                        .pairedPermissions = supportsPairedPermissions(),
                        .pairedCouncil = supportsPairedCouncil(),
                        .pairedThreads = supportsPairedThreads(),
                        .videoFiles = supportsVideoFiles()};
}

json::Value encode(const PhoneSnapshot &s)
{
    return json::encodeFields(s);
}

} // namespace pairwell
