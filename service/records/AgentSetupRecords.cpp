#include "service/records/AgentSetupRecords.h"

namespace quillmere {

using pairwell::json::Value;

Value encode(const SetupField &field)
{
    return pairwell::json::encodeFields(field);
}

Value encode(const ProjectSetup &setup)
{
    return pairwell::json::encodeFields(setup);
}

Value encode(const SkillInstallStatus &status)
{
    return pairwell::json::encodeFields(status);
}

Value encode(const SkillInstallReceipt &receipt)
{
    return pairwell::json::encodeFields(receipt);
}

} // namespace quillmere
