#include "service/records/Responses.h"

namespace quillmere {

EmptyResponse decode(const json::Value &, const json::Path &, json::Tag<EmptyResponse>)
{
    return {};
}

json::Value encode(const ItemResponse &response)
{
    return json::encodeFields(response);
}

json::Value encode(const BoardResponse &response)
{
    return json::encodeFields(response);
}

} // namespace quillmere
