#include "pairwell/companion/phone/PhoneSnapshot.h"

#include "pairwell/taskviews/Coding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pairwell {

namespace {

using Flag = std::optional<bool> PhoneSnapshot::*;

constexpr std::array<std::pair<const char *, Flag>, 24> kFlags{{
    {"noteEditing", &PhoneSnapshot::noteEditing},
    {"fieldEditing", &PhoneSnapshot::fieldEditing},
    {"cardMetadata", &PhoneSnapshot::cardMetadata},
    {"dispatchComments", &PhoneSnapshot::dispatchComments},
    {"taskOverrides", &PhoneSnapshot::taskOverrides},
    {"bulkArchive", &PhoneSnapshot::bulkArchive},
    {"taskReordering", &PhoneSnapshot::taskReordering},
    {"taskOrganization", &PhoneSnapshot::taskOrganization},
    {"taskPlans", &PhoneSnapshot::taskPlans},
    {"taskTypes", &PhoneSnapshot::taskTypes},
    {"commentActivity", &PhoneSnapshot::commentActivity},
    {"completionDates", &PhoneSnapshot::completionDates},
    {"taskUpdateDates", &PhoneSnapshot::taskUpdateDates},
    {"revisionWithdrawal", &PhoneSnapshot::revisionWithdrawal},
    {"runSummaries", &PhoneSnapshot::runSummaries},
    {"pairedMessages", &PhoneSnapshot::pairedMessages},
    {"pairedStops", &PhoneSnapshot::pairedStops},
    {"pairedQuestions", &PhoneSnapshot::pairedQuestions},
    {"pairedPermissions", &PhoneSnapshot::pairedPermissions},
    {"pairedCouncil", &PhoneSnapshot::pairedCouncil},
    {"pairedThreads", &PhoneSnapshot::pairedThreads},
    {"videoFiles", &PhoneSnapshot::videoFiles},
    {"taskChanges", &PhoneSnapshot::taskChanges},
    {"keepsProviderActivityOnMac", &PhoneSnapshot::keepsProviderActivityOnHost},
}};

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

PhoneSnapshot decode(const json::Value &v, const json::Path &p, json::Tag<PhoneSnapshot>)
{
    const json::Object o(v, p);
    PhoneSnapshot s;
    s.version = o.required<std::int64_t>("version");
    s.workspaceID = o.required<Uuid>("workspaceID");
    s.revision = o.required<std::int64_t>("revision");
    s.updatedAt = o.required<Timestamp>("updatedAt");
    s.projects = o.required<std::vector<PhoneProject>>("projects");
    s.tasks = o.required<std::vector<PhoneTask>>("tasks");
    s.defaultAgent = o.optional<PhoneAgent>("defaultAgent");
    s.availableAgents = o.optional<std::vector<PhoneAgent>>("availableAgents");
    s.agentModels = o.optional<std::vector<AgentModelChoice>>("agentModels");
    s.agentChoices = o.optional<PhoneAgentChoices>("agentChoices");
    s.agentConnectionReady = o.optional<bool>("agentConnectionReady");
    s.commentsByTask = o.optional<PhoneSnapshot::ByTask<std::vector<PhoneComment>>>("commentsByTask");
    s.filesByTask = o.optional<PhoneSnapshot::ByTask<std::vector<TaskFile>>>("filesByTask");
    s.trashedTasks = o.optional<std::vector<PhoneTrashedTask>>("trashedTasks");
    s.captureProjectID = o.optional<std::string>("captureProjectID");
    s.hostName = o.optional<std::string>("macName");
    for (const auto &[key, member] : kFlags)
        s.*member = o.optional<bool>(key);
    s.historyByTask = o.optional<PhoneSnapshot::ByTask<TaskHistoryPage>>("historyByTask");
    s.activityByTask = o.optional<PhoneSnapshot::ByTask<TaskActivityPage>>("activityByTask");
    return s;
}

json::Value encode(const PhoneSnapshot &s)
{
    json::Value out{{"version", s.version},
                    {"workspaceID", encode(s.workspaceID)},
                    {"revision", s.revision},
                    {"updatedAt", encode(s.updatedAt)},
                    {"projects", coding::value(s.projects)},
                    {"tasks", coding::value(s.tasks)}};
    coding::putOptional(out, "defaultAgent", s.defaultAgent);
    coding::putOptional(out, "availableAgents", s.availableAgents);
    coding::putOptional(out, "agentModels", s.agentModels);
    coding::putOptional(out, "agentChoices", s.agentChoices);
    coding::putOptional(out, "agentConnectionReady", s.agentConnectionReady);
    coding::putOptional(out, "commentsByTask", s.commentsByTask);
    coding::putOptional(out, "filesByTask", s.filesByTask);
    coding::putOptional(out, "trashedTasks", s.trashedTasks);
    coding::putOptional(out, "captureProjectID", s.captureProjectID);
    coding::putOptional(out, "macName", s.hostName);
    for (const auto &[key, member] : kFlags)
        coding::putOptional(out, key, s.*member);
    coding::putOptional(out, "historyByTask", s.historyByTask);
    coding::putOptional(out, "activityByTask", s.activityByTask);
    return out;
}

} // namespace pairwell
