#pragma once

#include "pairwell/json/Fields.h"
#include "service/records/Comments.h"

#include <cstdint>
#include <vector>

namespace quillmere {

// Reply of "list_task_comments": every comment of the task, in the service's order.
struct CommentsResponse
{
    std::vector<WorkComment> comments;

    friend bool operator==(const CommentsResponse &, const CommentsResponse &) = default;
};

constexpr auto fieldsOf(json::Tag<CommentsResponse>)
{
    using json::field;
    using T = CommentsResponse;
    return std::tuple{field("comments", &T::comments)};
}
pairwell::json::Value encode(const CommentsResponse &response);

// Reply of "check_task_comments".
struct CommentCheck
{
    std::int64_t queued = 0; // revision requests the check queued for delivery

    friend bool operator==(const CommentCheck &, const CommentCheck &) = default;
};

constexpr auto fieldsOf(json::Tag<CommentCheck>)
{
    using json::field;
    using T = CommentCheck;
    return std::tuple{field("queued", &T::queued)};
}
pairwell::json::Value encode(const CommentCheck &check);

} // namespace quillmere
