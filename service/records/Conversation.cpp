#include "service/records/Conversation.h"

namespace quillmere {

namespace json = pairwell::json;

json::Value encode(const ConversationEvent &event)
{
    return json::encodeFields(event);
}

json::Value encode(const ConversationPage &page)
{
    return json::encodeFields(page);
}

json::Value encode(const ConversationComments &comments)
{
    return json::encodeFields(comments);
}

json::Value encode(const TaskChildAgent &child)
{
    return json::encodeFields(child);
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
