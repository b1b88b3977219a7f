#include "service/records/SkillCatalog.h"

namespace quillmere {

json::Value encode(const SkillCatalog &catalog)
{
    return json::encodeFields(catalog);
}

json::Value encode(const CommunitySkill &skill)
{
    return json::encodeFields(skill);
}

json::Value encode(const CommunityCatalog &catalog)
{
    return json::encodeFields(catalog);
}

json::Value encode(const CommunitySkillStatus &status)
{
    return json::encodeFields(status);
}

json::Value encode(const CommunityInstallPlan &plan)
{
    return json::encodeFields(plan);
}

json::Value encode(const AgentDraft &draft)
{
    return json::encodeFields(draft);
}

} // namespace quillmere
