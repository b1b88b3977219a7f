#include "service/records/AgentOptions.h"

namespace quillmere {

json::Value encode(const AgentOptions &options)
{
    return json::encodeFields(options);
}

json::Value encode(const ConversationAgentOptions &options)
{
    return json::encodeFields(options);
}

json::Value encode(const AgentEffortOptions &options)
{
    return json::encodeFields(options);
}

} // namespace quillmere
