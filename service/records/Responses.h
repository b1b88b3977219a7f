#pragma once

// The replies of a fixed small shape: none the caller reads, one value, one
// path, one task or one board.

#include "pairwell/json/Fields.h"
#include "service/records/Board.h"
#include "service/records/WorkItem.h"

#include <string>

namespace quillmere {

// The reply of operations whose result the caller does not use: any "data"
// at all decodes, null included (its optional form reads null as none).
struct EmptyResponse
{
    friend bool operator==(const EmptyResponse &, const EmptyResponse &) = default;
};

EmptyResponse decode(const json::Value &, const json::Path &, json::Tag<EmptyResponse>);

struct ValueResponse
{
    std::string value;
    friend bool operator==(const ValueResponse &, const ValueResponse &) = default;
};

constexpr auto fieldsOf(json::Tag<ValueResponse>)
{
    return std::tuple{json::field("value", &ValueResponse::value)};
}

struct PathResponse
{
    std::string path;
    friend bool operator==(const PathResponse &, const PathResponse &) = default;
};

constexpr auto fieldsOf(json::Tag<PathResponse>)
{
    return std::tuple{json::field("path", &PathResponse::path)};
}

// The reply of the operations that return one task ("create_task", "get_task", …).
struct ItemResponse
{
    WorkItem task;

    friend bool operator==(const ItemResponse &, const ItemResponse &) = default;
};

constexpr auto fieldsOf(json::Tag<ItemResponse>)
{
    return std::tuple{json::field("task", &ItemResponse::task)};
}

// The reply of "create_board".
struct BoardResponse
{
    Board board;

    friend bool operator==(const BoardResponse &, const BoardResponse &) = default;
};

constexpr auto fieldsOf(json::Tag<BoardResponse>)
{
    return std::tuple{json::field("board", &BoardResponse::board)};
}

json::Value encode(const ItemResponse &response);
json::Value encode(const BoardResponse &response);

} // namespace quillmere
