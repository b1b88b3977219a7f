#pragma once

#include "pairwell/json/Json.h"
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

CommentsResponse decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                        pairwell::json::Tag<CommentsResponse>);
pairwell::json::Value encode(const CommentsResponse &response);

// Reply of "check_task_comments".
struct CommentCheck
{
    std::int64_t queued = 0; // revision requests the check queued for delivery

    friend bool operator==(const CommentCheck &, const CommentCheck &) = default;
};

CommentCheck decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<CommentCheck>);
pairwell::json::Value encode(const CommentCheck &check);

} // namespace quillmere
