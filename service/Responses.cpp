#include "service/Responses.h"

namespace quillmere {

using namespace pairwell;

EmptyResponse decode(const json::Value &, const json::Path &, json::Tag<EmptyResponse>)
{
    return {};
}

ValueResponse decode(const json::Value &v, const json::Path &p, json::Tag<ValueResponse>)
{
    const json::Object o(v, p);
    return {.value = o.required<std::string>("value")};
}

PathResponse decode(const json::Value &v, const json::Path &p, json::Tag<PathResponse>)
{
    const json::Object o(v, p);
    return {.path = o.required<std::string>("path")};
}

} // namespace quillmere
