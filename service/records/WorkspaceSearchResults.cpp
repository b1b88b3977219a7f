#include "service/records/WorkspaceSearchResults.h"

namespace quillmere {

using pairwell::json::Value;

std::string resultId(const WorkspaceSearchHit &hit)
{
    return hit.taskId + ":" + hit.kind + ":" + hit.id;
}

std::string sourceLabel(const WorkspaceSearchHit &hit)
{
    if (hit.kind == "comment")
        return "Your request";
    if (hit.kind == "message")
        return hit.title + " reply";
    if (hit.kind == "output")
        return "Tool output";
    if (hit.kind == "state")
        return "Run status";
    return hit.title;
}

Value encode(const WorkspaceSearchHit &hit)
{
    return pairwell::json::encodeFields(hit);
}

Value encode(const WorkspaceSearchResults &results)
{
    return pairwell::json::encodeFields(results);
}

} // namespace quillmere
