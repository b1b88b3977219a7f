#include "service/records/SettingsRecords.h"

namespace quillmere {

json::Value encode(const AgentUsageWindow &window)
{
    return json::encodeFields(window);
}

json::Value encode(const AgentUsageReport &report)
{
    return json::encodeFields(report);
}

json::Value encode(const ModelOverride &o)
{
    return json::encodeFields(o);
}

json::Value encode(const ModelCatalog &catalog)
{
    return json::encodeFields(catalog);
}

json::Value encode(const DailyBackupStatus &status)
{
    return json::encodeFields(status);
}

} // namespace quillmere
