#include "service/records/WorkspaceSearchResults.h"

namespace quillmere {

using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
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

WorkspaceSearchHit decode(const Value &v, const Path &p, Tag<WorkspaceSearchHit>)
{
    const Object o(v, p);
    return WorkspaceSearchHit{.id = o.required<std::string>("id"),
                              .kind = o.required<std::string>("kind"),
                              .taskId = o.required<std::string>("taskId"),
                              .taskKey = o.required<std::string>("taskKey"),
                              .taskTitle = o.required<std::string>("taskTitle"),
                              .project = o.required<std::string>("project"),
                              .archivedAt = o.optional<std::string>("archivedAt"),
                              .title = o.required<std::string>("title"),
                              .excerpt = o.required<std::string>("excerpt"),
                              .savedAt = o.optional<std::string>("savedAt")};
}

Value encode(const WorkspaceSearchHit &hit)
{
    Value v{{"id", hit.id},           {"kind", hit.kind},           {"taskId", hit.taskId},
            {"taskKey", hit.taskKey}, {"taskTitle", hit.taskTitle}, {"project", hit.project},
            {"title", hit.title},     {"excerpt", hit.excerpt}};
    if (hit.archivedAt)
        v["archivedAt"] = *hit.archivedAt;
    if (hit.savedAt)
        v["savedAt"] = *hit.savedAt;
    return v;
}

WorkspaceSearchResults decode(const Value &v, const Path &p, Tag<WorkspaceSearchResults>)
{
    const Object o(v, p);
    return WorkspaceSearchResults{.tasks = o.required<std::vector<WorkspaceSearchHit>>("tasks"),
                                  .conversation = o.required<std::vector<WorkspaceSearchHit>>("conversation"),
                                  .more = o.required<bool>("more")};
}

Value encode(const WorkspaceSearchResults &results)
{
    Value tasks = Value::array(), conversation = Value::array();
    for (const auto &h : results.tasks)
        tasks.push_back(encode(h));
    for (const auto &h : results.conversation)
        conversation.push_back(encode(h));
    return Value{{"tasks", std::move(tasks)}, {"conversation", std::move(conversation)}, {"more", results.more}};
}

} // namespace quillmere
