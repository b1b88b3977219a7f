#include "service/records/AgentTools.h"

namespace quillmere {

namespace agent_actions {

json::Value encode(const Action &action)
{
    return json::encodeFields(action);
}

json::Value encode(const Catalog &catalog)
{
    return json::encodeFields(catalog);
}

} // namespace agent_actions

namespace council {

json::Value encode(const SeatOptions &seat)
{
    return json::encodeFields(seat);
}

json::Value encode(const Options &options)
{
    return json::encodeFields(options);
}

json::Value encode(const SharedContext &context)
{
    return json::encodeFields(context);
}

json::Value encode(const Seat &seat)
{
    return json::encodeFields(seat);
}

json::Value encode(const Review &review)
{
    return json::encodeFields(review);
}

json::Value encode(const Run &run)
{
    return json::encodeFields(run);
}

json::Value encode(const Status &status)
{
    return json::encodeFields(status);
}

} // namespace council

namespace codex_goal {

json::Value encode(const Goal &goal)
{
    return json::encodeFields(goal);
}

json::Value encode(const Response &response)
{
    return json::encodeFields(response);
}

} // namespace codex_goal

} // namespace quillmere
