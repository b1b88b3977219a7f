#include "service/records/Conversation.h"

#include "service/records/RecordEncoding.h"

namespace quillmere {

namespace json = pairwell::json;

ConversationEvent decode(const json::Value &v, const json::Path &p, json::Tag<ConversationEvent>)
{
    const json::Object o(v, p);
    return ConversationEvent{
        .id = o.required<std::string>("id"),
        .runId = o.optional<std::string>("runId"),
        .seq = o.required<std::int64_t>("seq"),
        .kind = o.required<std::string>("kind"),
        .title = o.required<std::string>("title"),
        .text = o.required<std::string>("text"),
        .createdAt = o.required<std::string>("createdAt"),
    };
}

json::Value encode(const ConversationEvent &event)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "id", event.id);
    put(o, "runId", event.runId);
    put(o, "seq", event.seq);
    put(o, "kind", event.kind);
    put(o, "title", event.title);
    put(o, "text", event.text);
    put(o, "createdAt", event.createdAt);
    return o;
}

ConversationPage decode(const json::Value &v, const json::Path &p, json::Tag<ConversationPage>)
{
    const json::Object o(v, p);
    return ConversationPage{
        .events = o.required<std::vector<ConversationEvent>>("events"),
        .before = o.optional<std::int64_t>("before"),
        .hasMore = o.required<bool>("hasMore"),
        .children = o.optional<std::vector<ConversationEvent>>("children"),
    };
}

json::Value encode(const ConversationPage &page)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "events", records::toJson(page.events));
    put(o, "before", page.before);
    put(o, "hasMore", page.hasMore);
    if (page.children)
        put(o, "children", records::toJson(*page.children));
    return o;
}

ConversationComments decode(const json::Value &v, const json::Path &p, json::Tag<ConversationComments>)
{
    const json::Object o(v, p);
    return ConversationComments{
        .comments = o.required<std::vector<WorkComment>>("comments"),
        .revision = o.required<std::int64_t>("revision"),
        .composerAccepted = o.required<bool>("composerAccepted"),
    };
}

json::Value encode(const ConversationComments &comments)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "comments", records::toJson(comments.comments));
    put(o, "revision", comments.revision);
    put(o, "composerAccepted", comments.composerAccepted);
    return o;
}

TaskChildAgent decode(const json::Value &v, const json::Path &p, json::Tag<TaskChildAgent>)
{
    const json::Object o(v, p);
    return TaskChildAgent{
        .name = o.required<std::string>("name"),
        .state = o.required<std::string>("state"),
        .assignment = o.optional<std::string>("assignment"),
        .summary = o.optional<std::string>("summary"),
        .parent = o.optional<std::string>("parent"),
        .model = o.optional<std::string>("model"),
        .effort = o.optional<std::string>("effort"),
        .lastKnown = o.optional<bool>("lastKnown"),
    };
}

json::Value encode(const TaskChildAgent &child)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "name", child.name);
    put(o, "state", child.state);
    put(o, "assignment", child.assignment);
    put(o, "summary", child.summary);
    put(o, "parent", child.parent);
    put(o, "model", child.model);
    put(o, "effort", child.effort);
    put(o, "lastKnown", child.lastKnown);
    return o;
}

std::optional<TaskChildAgent> TaskChildAgent::fromEvent(const ConversationEvent &event)
{
    if (event.kind != "child" || event.id.find(":child:thread:") == std::string::npos)
        return std::nullopt;
    try {
        return json::decodeAs<TaskChildAgent>(json::parse(event.text));
    } catch (const pairwell::Error &) {
        return std::nullopt; // a report that does not decode is no child, silently
    }
}

} // namespace quillmere
