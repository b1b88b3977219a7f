#pragma once

// Replies that carry one task or one board.

#include "service/records/Board.h"
#include "service/records/WorkItem.h"

namespace quillmere {

// The reply of the operations that return one task ("create_task", "get_task", …).
struct ItemResponse
{
    WorkItem task;

    friend bool operator==(const ItemResponse &, const ItemResponse &) = default;
};

// The reply of "create_board".
struct BoardResponse
{
    Board board;

    friend bool operator==(const BoardResponse &, const BoardResponse &) = default;
};

ItemResponse decode(const json::Value &v, const json::Path &p, json::Tag<ItemResponse>);
json::Value encode(const ItemResponse &response);
BoardResponse decode(const json::Value &v, const json::Path &p, json::Tag<BoardResponse>);
json::Value encode(const BoardResponse &response);

} // namespace quillmere
