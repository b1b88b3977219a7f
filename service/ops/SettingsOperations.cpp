#include "service/ops/SettingsOperations.h"

namespace quillmere::ops {

namespace {

template <class R> R noInput(operation::Name name)
{
    return {.name = name, .input = json::Value::object()};
}

} // namespace

Call<std::optional<AgentSettings>> getAgentSettings()
{
    return noInput<Call<std::optional<AgentSettings>>>(operation::getAgentSettings);
}

Mutate setAgentSettings(const AgentSettings &settings)
{
    return {.name = operation::setAgentSettings, .input = encode(settings)};
}

Call<ModelCatalog> getAgentModels()
{
    return noInput<Call<ModelCatalog>>(operation::getAgentModels);
}

Write<ModelCatalog> setAgentModels(std::int64_t expectedCatalogRevision, const std::vector<ModelOverride> &overrides)
{
    json::Value list = json::Value::array();
    for (const ModelOverride &o : overrides)
        list.push_back(encode(o));
    return {.name = operation::setAgentModels,
            .input = {{"expectedCatalogRevision", expectedCatalogRevision}, {"overrides", std::move(list)}}};
}

Call<std::optional<AgentUsageReport>> agentLimits()
{
    return noInput<Call<std::optional<AgentUsageReport>>>(operation::agentLimits);
}

Call<std::optional<Connection>> setConnection(bool enabled)
{
    return {.name = operation::setConnection, .input = {{"enabled", enabled}}};
}

Call<std::optional<Connection>> resetConnectionKey()
{
    return noInput<Call<std::optional<Connection>>>(operation::resetConnectionKey);
}

Call<EmptyResponse> testConnection()
{
    return noInput<Call<EmptyResponse>>(operation::testConnection);
}

Call<std::vector<SetupField>> agentSetupFields()
{
    return noInput<Call<std::vector<SetupField>>>(operation::agentSetupFields);
}

Call<ValueResponse> clientConfiguration(const std::string &transport)
{
    return {.name = operation::clientConfiguration, .input = {{"transport", transport}}};
}

Call<ValueResponse> copyTerminalSetup(const std::string &client)
{
    return {.name = operation::copyTerminalSetup, .input = {{"client", client}}};
}

Call<ProjectSetup> prepareProject(const std::string &path)
{
    return {.name = operation::prepareProject, .input = {{"path", path}}};
}

Call<EmptyResponse> writeProject(const std::string &id)
{
    return {.name = operation::writeProject, .input = {{"id", id}}};
}

Call<PathResponse> saveExtension(const std::string &path)
{
    return {.name = operation::saveExtension, .input = {{"path", path}}};
}

Call<SkillCatalog> listProductivitySkills()
{
    return noInput<Call<SkillCatalog>>(operation::listProductivitySkills);
}

Call<std::optional<SkillInstallStatus>> productivitySkillStatus(const std::string &agent)
{
    return {.name = operation::productivitySkillStatus, .input = {{"agent", agent}}};
}

Call<SkillInstallReceipt> installProductivitySkills(const std::string &agent, const std::string &id)
{
    return {.name = operation::installProductivitySkills, .input = {{"agent", agent}, {"id", id}}};
}

Call<CommunityCatalog> listCommunitySkills()
{
    return noInput<Call<CommunityCatalog>>(operation::listCommunitySkills);
}

Call<std::optional<CommunityInstallPlan>> communitySkillPlan(const std::string &id, const std::string &agent,
                                                             const std::string &scope)
{
    return {.name = operation::communitySkillPlan, .input = {{"id", id}, {"agent", agent}, {"scope", scope}}};
}

Call<ItemResponse> installCommunitySkill(const std::string &id, const std::string &agent, const std::string &scope,
                                         const std::string &boardId)
{
    return {.name = operation::installCommunitySkill,
            .input = {{"requestKey", appRequestKey()},
                      {"id", id},
                      {"agent", agent},
                      {"scope", scope},
                      {"boardId", boardId}}};
}

Call<DailyBackupStatus> dailyStatus()
{
    return noInput<Call<DailyBackupStatus>>(operation::dailyStatus);
}

Call<DailyBackupStatus> dailyConfigure(bool enabled)
{
    return {.name = operation::dailyConfigure, .input = {{"enabled", enabled}}};
}

Call<DailyBackupStatus> dailyConfigureFolder(const std::optional<std::string> &folder)
{
    return {.name = operation::dailyConfigure,
            .input = {{"folder", folder ? json::Value(*folder) : json::Value(nullptr)}}};
}

Call<DailyBackupStatus> dailyRun()
{
    return noInput<Call<DailyBackupStatus>>(operation::dailyRun);
}

} // namespace quillmere::ops
