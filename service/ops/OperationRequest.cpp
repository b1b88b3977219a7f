#include "service/ops/OperationRequest.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/text/AsciiCase.h"

namespace quillmere::ops {

namespace {

struct Patience
{
    operation::Name name;
    Service::Timeout timeout;
};

// Everything not listed here reads or writes the store and gets
// Service::kReplyTimeout.
constexpr Patience kSlowOperations[] = {
    // Backups, restores and the legacy import read or write whole workspaces.
    {operation::confirmDestructiveAction, Service::kToolTimeout},
    {operation::createBackup, Service::kToolTimeout},
    {operation::previewLegacyImport, Service::kToolTimeout},
    {operation::dailyConfigure, Service::kToolTimeout},
    {operation::dailyRun, Service::kToolTimeout},
    // A move into "Sent to agent" starts the agent, maybe in a new worktree.
    {operation::moveTask, Service::kToolTimeout},
    {operation::startIsolatedTask, Service::kToolTimeout},
    {operation::recoverAgentRun, Service::kToolTimeout},
    {operation::startProviderHandoff, Service::kToolTimeout},
    {operation::steerCodexTurn, Service::kToolTimeout},
    // Stopping waits for the agent's process.
    {operation::taskStop, Service::kToolTimeout},
    {operation::stopAgentRun, Service::kToolTimeout},
    // A terminal.
    {operation::openAgentThread, Service::kToolTimeout},
    {operation::taskConnectionOpen, Service::kToolTimeout},
    // Git.
    {operation::taskRecoveryPreview, Service::kToolTimeout},
    {operation::taskRecoveryConfirm, Service::kToolTimeout},
    {operation::taskChanges, Service::kToolTimeout},
    {operation::taskLogs, Service::kToolTimeout},
    {operation::taskCommitPreview, Service::kToolTimeout},
    {operation::taskCommitConfirm, Service::kToolTimeout},
    {operation::taskPushPreview, Service::kGitRemoteTimeout},
    {operation::taskPushConfirm, Service::kGitRemoteTimeout},
    {operation::taskPullPreview, Service::kGitRemoteTimeout},
    {operation::taskPullConfirm, Service::kGitRemoteTimeout},
    // The agents' command-line tools, asked for versions, models and limits.
    {operation::agentRuntimeStatus, Service::kToolTimeout},
    {operation::agentOptions, Service::kToolTimeout},
    {operation::agentEfforts, Service::kToolTimeout},
    {operation::agentActions, Service::kToolTimeout},
    {operation::agentLimits, Service::kToolTimeout},
    {operation::getAgentModels, Service::kToolTimeout},
    {operation::testConnection, Service::kToolTimeout},
    {operation::codexGoal, Service::kToolTimeout},
    {operation::changeCodexGoal, Service::kToolTimeout},
    {operation::councilOptions, Service::kToolTimeout},
    {operation::councilPreview, Service::kToolTimeout},
    {operation::councilStart, Service::kToolTimeout},
    {operation::councilRetry, Service::kToolTimeout},
    {operation::councilCancel, Service::kToolTimeout},
    // Installs and the community catalogue.
    {operation::installProductivitySkills, Service::kToolTimeout},
    {operation::listCommunitySkills, Service::kToolTimeout},
    {operation::communitySkillStatus, Service::kToolTimeout},
    {operation::communitySkillPlan, Service::kToolTimeout},
    {operation::installCommunitySkill, Service::kToolTimeout},
    // An agent's own answer; each has a way to stop it but the dashboard's
    // draft, which ends by this time.
    {operation::agentChat, Service::kAgentTimeout},
    {operation::taskText, Service::kAgentTimeout},
    {operation::draftTask, Service::kAgentTimeout},
};

} // namespace

Service::Timeout timeoutFor(std::string_view name)
{
    for (const Patience &p : kSlowOperations) {
        if (p.name == name)
            return p.timeout;
    }
    return Service::kReplyTimeout;
}

json::Value idAndRevision(const std::string &id, std::int64_t expectedRevision)
{
    return {{"id", id}, {"expectedRevision", expectedRevision}};
}

json::Value orNull(const std::optional<std::string> &text)
{
    return text ? json::Value(*text) : json::Value(nullptr);
}

std::string appRequestKey()
{
    return "mac:" + pairwell::newUuidText();
}

void keyUnlessKeyed(json::Value &input)
{
    if (input.is_null())
        input = json::Value::object();
    if (input.is_object() && !input.contains("requestKey"))
        input["requestKey"] = appRequestKey();
}

std::string composerRequestKey()
{
    return "mac:composer:" + pairwell::newUuidText();
}

std::string newRequestId()
{
    return pairwell::lowerAscii(pairwell::newUuidText());
}

} // namespace quillmere::ops
