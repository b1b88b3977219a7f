#include "service/records/Comments.h"

namespace quillmere {

json::Value encode(const CommentImage &image)
{
    return json::encodeFields(image);
}

json::Value encode(const WorkComment &comment)
{
    return json::encodeFields(comment);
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
