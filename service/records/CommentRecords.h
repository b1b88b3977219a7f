#pragma once

#include "pairwell/json/Json.h"

#include <cstdint>

namespace quillmere {

// Reply of "check_task_comments".
struct CommentCheck
{
    std::int64_t queued = 0; // revision requests the check queued for delivery

    friend bool operator==(const CommentCheck &, const CommentCheck &) = default;
};

CommentCheck decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<CommentCheck>);
pairwell::json::Value encode(const CommentCheck &check);

} // namespace quillmere
