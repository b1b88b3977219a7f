#pragma once

// The operations of the agent, model and connection settings, the skills and
// the daily backup. Included by service/ops/Operations.h.

#include "service/ops/OperationRequest.h"
#include "service/records/Agent.h"
#include "service/records/AgentSetupRecords.h"
#include "service/records/Responses.h"
#include "service/records/RuntimeState.h"
#include "service/records/SettingsRecords.h"
#include "service/records/SkillCatalog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::ops {

// Agents, models and connections.
Call<std::optional<AgentSettings>> getAgentSettings();
Mutate setAgentSettings(const AgentSettings &settings);
// The agent chat reads the reply as std::optional<RuntimeStates>.
template <class Reply = RuntimeStates> Call<Reply> agentRuntimeStatus()
{
    return {.name = operation::agentRuntimeStatus, .input = json::Value::object()};
}
Call<ModelCatalog> getAgentModels();
// The complete new set of overrides, against the catalog revision read.
Write<ModelCatalog> setAgentModels(std::int64_t expectedCatalogRevision, const std::vector<ModelOverride> &overrides);
Call<std::optional<AgentUsageReport>> agentLimits();
// Views that only display the connection read std::optional<Connection>.
template <class Reply = Connection> Call<Reply> connectionStatus()
{
    return {.name = operation::connectionStatus, .input = json::Value::object()};
}
// Through WorkspaceModel::setConnection, which tells every view of it.
Call<std::optional<Connection>> setConnection(bool enabled);
Call<std::optional<Connection>> resetConnectionKey();
Call<EmptyResponse> testConnection();
Call<std::vector<SetupField>> agentSetupFields();
Call<ValueResponse> clientConfiguration(const std::string &transport);
Call<ValueResponse> copyTerminalSetup(const std::string &client);
Call<ProjectSetup> prepareProject(const std::string &path);
Call<EmptyResponse> writeProject(const std::string &id);
Call<PathResponse> saveExtension(const std::string &path);

// Skills.
Call<SkillCatalog> listProductivitySkills();
// The agent skill section reads this reply; the skills page has its own.
Call<std::optional<SkillInstallStatus>> productivitySkillStatus(const std::string &agent);
// The agent skill section installs the app's own skill with this receipt;
// the skills page reads its own.
Call<SkillInstallReceipt> installProductivitySkills(const std::string &agent, const std::string &id);
Call<CommunityCatalog> listCommunitySkills();
// The page's load reads CommunitySkillStatus; a check after an install
// reads std::optional<CommunitySkillStatus>.
template <class Reply = CommunitySkillStatus> Call<Reply> communitySkillStatus(const std::string &agent)
{
    return {.name = operation::communitySkillStatus, .input = {{"agent", agent}}};
}
// Null for a skill the catalog doesn't hold.
Call<std::optional<CommunityInstallPlan>> communitySkillPlan(const std::string &id, const std::string &agent,
                                                             const std::string &scope);
Call<ItemResponse> installCommunitySkill(const std::string &id, const std::string &agent, const std::string &scope,
                                         const std::string &boardId);

// Daily backup.
Call<DailyBackupStatus> dailyStatus();
Call<DailyBackupStatus> dailyConfigure(bool enabled);
// A folder of none goes back to the default folder (a JSON null).
Call<DailyBackupStatus> dailyConfigureFolder(const std::optional<std::string> &folder);
Call<DailyBackupStatus> dailyRun();

} // namespace quillmere::ops
