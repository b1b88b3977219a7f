#pragma once

#include "workspace-service/Columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace quillmere::workspace {

// One saved revision of a task: the task's state as it was saved, kept as
// the JSON text it was written as.
struct HistoryRow
{
    std::string id;
    std::string taskId;
    std::int64_t version = 0;
    std::string savedAt;
    std::string action; // the operation that saved it
    std::string origin;
    std::string changedFields; // a JSON array of field names
    std::string state;         // a JSON object
};

constexpr auto columnsOf(sql::Tag<HistoryRow>)
{
    using sql::column;
    using T = HistoryRow;
    return sql::Table{"task_history", std::tuple{
                                          column("id", &T::id),
                                          column("task_id", &T::taskId),
                                          column("version", &T::version),
                                          column("saved_at", &T::savedAt),
                                          column("action", &T::action),
                                          column("origin", &T::origin),
                                          column("changed_fields", &T::changedFields),
                                          column("state", &T::state),
                                      }};
}

// One line of a task's activity log.
struct ActivityRow
{
    std::string id;
    std::string taskId;
    std::int64_t sequence = 0;
    std::string createdAt;
    std::string actor;
    std::string kind;
    std::string summary;
    std::string detail;
    std::optional<std::string> commentId; // the request the line is about
    std::string images;                   // a JSON array of the request's screenshots
};

constexpr auto columnsOf(sql::Tag<ActivityRow>)
{
    using sql::column;
    using T = ActivityRow;
    return sql::Table{"task_activity", std::tuple{
                                           column("id", &T::id),
                                           column("task_id", &T::taskId),
                                           column("sequence", &T::sequence),
                                           column("created_at", &T::createdAt),
                                           column("actor", &T::actor),
                                           column("kind", &T::kind),
                                           column("summary", &T::summary),
                                           column("detail", &T::detail),
                                           column("comment_id", &T::commentId),
                                           column("images", &T::images),
                                       }};
}

} // namespace quillmere::workspace
