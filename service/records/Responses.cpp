#include "service/records/Responses.h"

namespace quillmere {

ItemResponse decode(const json::Value &v, const json::Path &p, json::Tag<ItemResponse>)
{
    return ItemResponse{.task = json::Object(v, p).required<WorkItem>("task")};
}

json::Value encode(const ItemResponse &response)
{
    return json::Value::object({{"task", encode(response.task)}});
}

BoardResponse decode(const json::Value &v, const json::Path &p, json::Tag<BoardResponse>)
{
    return BoardResponse{.board = json::Object(v, p).required<Board>("board")};
}

json::Value encode(const BoardResponse &response)
{
    return json::Value::object({{"board", encode(response.board)}});
}

} // namespace quillmere
