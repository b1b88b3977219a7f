#pragma once

#include "pairwell/json/Json.h"

#include <cstdint>

namespace quillmere {

namespace json = pairwell::json;

// The size of a run's change set.
struct TaskChangesSummary
{
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t deleted = 0;

    friend bool operator==(const TaskChangesSummary &, const TaskChangesSummary &) = default;
};

TaskChangesSummary decode(const json::Value &v, const json::Path &p, json::Tag<TaskChangesSummary>);
json::Value encode(const TaskChangesSummary &summary);

} // namespace quillmere
