#include "service/records/TaskChangesSummary.h"

namespace quillmere {

TaskChangesSummary decode(const json::Value &v, const json::Path &p, json::Tag<TaskChangesSummary>)
{
    const json::Object o(v, p);
    return TaskChangesSummary{
        .files = o.required<std::int64_t>("files"),
        .added = o.required<std::int64_t>("added"),
        .deleted = o.required<std::int64_t>("deleted"),
    };
}

json::Value encode(const TaskChangesSummary &summary)
{
    return json::Value::object({{"files", summary.files}, {"added", summary.added}, {"deleted", summary.deleted}});
}

} // namespace quillmere
