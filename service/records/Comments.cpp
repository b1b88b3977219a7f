#include "service/records/Comments.h"

#include "service/records/RecordEncoding.h"

namespace quillmere {

CommentImage decode(const json::Value &v, const json::Path &p, json::Tag<CommentImage>)
{
    const json::Object o(v, p);
    return CommentImage{
        .id = o.required<std::string>("id"),
        .name = o.required<std::string>("name"),
        .mimeType = o.required<std::string>("mimeType"),
    };
}

json::Value encode(const CommentImage &image)
{
    return json::Value::object({{"id", image.id}, {"name", image.name}, {"mimeType", image.mimeType}});
}

WorkComment decode(const json::Value &v, const json::Path &p, json::Tag<WorkComment>)
{
    const json::Object o(v, p);
    return WorkComment{
        .actedOnAt = o.optional<std::string>("actedOnAt"),
        .activityID = o.optional<std::string>("activityID"),
        .activityState = o.optional<std::string>("activityState"),
        .source = o.optional<std::string>("source"),
        .id = o.required<std::string>("id"),
        .text = o.required<std::string>("text"),
        .createdAt = o.required<std::string>("createdAt"),
        .delivery = o.required<std::string>("delivery"),
        .pickedUpAt = o.optional<std::string>("pickedUpAt"),
        .steering = o.optional<std::string>("steering"),
        .steerTurnId = o.optional<std::string>("steerTurnId"),
        .agent = o.optional<Agent>("agent"),
        .images = o.required<std::vector<CommentImage>>("images"),
    };
}

json::Value encode(const WorkComment &comment)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "actedOnAt", comment.actedOnAt);
    put(o, "activityID", comment.activityID);
    put(o, "activityState", comment.activityState);
    put(o, "source", comment.source);
    put(o, "id", comment.id);
    put(o, "text", comment.text);
    put(o, "createdAt", comment.createdAt);
    put(o, "delivery", comment.delivery);
    put(o, "pickedUpAt", comment.pickedUpAt);
    put(o, "steering", comment.steering);
    put(o, "steerTurnId", comment.steerTurnId);
    put(o, "agent", comment.agent);
    put(o, "images", records::toJson(comment.images));
    return o;
}

DraftImage DraftImage::make(std::string name, std::string mimeType, std::string data)
{
    return DraftImage{
        .id = pairwell::Uuid::generate(),
        .name = std::move(name),
        .mimeType = std::move(mimeType),
        .data = std::move(data),
    };
}

DraftImage decode(const json::Value &v, const json::Path &p, json::Tag<DraftImage>)
{
    const json::Object o(v, p);
    // Each field read in its own statement: argument order is unspecified,
    // and the failing key must be the first one missing.
    std::string name = o.required<std::string>("name");
    std::string mimeType = o.required<std::string>("mimeType");
    std::string data = o.required<std::string>("data");
    return DraftImage::make(std::move(name), std::move(mimeType), std::move(data));
}

json::Value encode(const DraftImage &image)
{
    return json::Value::object({{"name", image.name}, {"mimeType", image.mimeType}, {"data", image.data}});
}

} // namespace quillmere
