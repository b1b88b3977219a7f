#include "service/records/Workspace.h"

#include "service/records/RecordFields.h"

namespace quillmere {

AgentAttentionPreference decode(const json::Value &v, const json::Path &p, json::Tag<AgentAttentionPreference>)
{
    return json::decodeFields<AgentAttentionPreference>(v, p);
}

json::Value encode(const AgentAttentionPreference &preference)
{
    return json::encodeFields(preference);
}

Workspace decode(const json::Value &v, const json::Path &p, json::Tag<Workspace>)
{
    return json::decodeFields<Workspace>(v, p);
}

json::Value encode(const Workspace &workspace)
{
    return json::encodeFields(workspace);
}

} // namespace quillmere
