#include "service/records/WorkItem.h"

#include "service/records/RecordEncoding.h"

namespace quillmere {

std::string_view label(Priority priority)
{
    return priority == Priority::none ? "No priority" : json::textOf(priority);
}

int rank(Priority priority)
{
    return static_cast<int>(priority);
}

std::optional<Rgb> color(Priority priority, bool dark)
{
    switch (priority) {
    case Priority::urgent:
        return dark ? Rgb{255, 162, 170} : Rgb{181, 43, 62};
    case Priority::high:
        return dark ? Rgb{247, 173, 144} : Rgb{170, 67, 29};
    case Priority::medium:
        return dark ? Rgb{223, 199, 128} : Rgb{117, 96, 25};
    case Priority::low:
        return dark ? Rgb{155, 197, 164} : Rgb{63, 105, 83};
    case Priority::none:
        return std::nullopt;
    }
    return std::nullopt;
}

WorkItem decode(const json::Value &v, const json::Path &p, json::Tag<WorkItem>)
{
    const json::Object o(v, p);
    return WorkItem{
        .id = o.required<std::string>("id"),
        .taskKey = o.optional<std::string>("taskKey"),
        .boardId = o.required<std::string>("boardId"),
        .title = o.required<std::string>("title"),
        .notes = o.required<std::string>("notes"),
        .planMarkdown = o.optional<std::string>("planMarkdown"),
        .issueType = o.optional<pairwell::IssueType>("issueType"),
        .status = o.required<WorkStatus>("status"),
        .priority = o.required<Priority>("priority"),
        .definitionOfDone = o.required<std::string>("definitionOfDone"),
        .dueDate = o.optional<std::string>("dueDate"),
        .commentCount = o.required<std::int64_t>("commentCount"),
        .imageCount = o.required<std::int64_t>("imageCount"),
        .position = o.required<std::int64_t>("position"),
        .deleted = o.required<bool>("deleted"),
        .deletedAt = o.optional<std::string>("deletedAt"),
        .archivedAt = o.optional<std::string>("archivedAt"),
        .revision = o.required<std::int64_t>("revision"),
        .createdAt = o.required<std::string>("createdAt"),
        .updatedAt = o.required<std::string>("updatedAt"),
        .recordedCompletionAt = o.optional<std::string>("recordedCompletionAt"),
    };
}

json::Value encode(const WorkItem &item)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "id", item.id);
    put(o, "taskKey", item.taskKey);
    put(o, "boardId", item.boardId);
    put(o, "title", item.title);
    put(o, "notes", item.notes);
    put(o, "planMarkdown", item.planMarkdown);
    put(o, "issueType", item.issueType);
    put(o, "status", json::encode(item.status));
    put(o, "priority", json::encode(item.priority));
    put(o, "definitionOfDone", item.definitionOfDone);
    put(o, "dueDate", item.dueDate);
    put(o, "commentCount", item.commentCount);
    put(o, "imageCount", item.imageCount);
    put(o, "position", item.position);
    put(o, "deleted", item.deleted);
    put(o, "deletedAt", item.deletedAt);
    put(o, "archivedAt", item.archivedAt);
    put(o, "revision", item.revision);
    put(o, "createdAt", item.createdAt);
    put(o, "updatedAt", item.updatedAt);
    put(o, "recordedCompletionAt", item.recordedCompletionAt);
    return o;
}

} // namespace quillmere
