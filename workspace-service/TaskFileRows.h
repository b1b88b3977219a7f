#pragma once

#include "pairwell/taskviews/TaskFile.h"
#include "workspace-service/Columns.h"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere::workspace {

// A file attached to a task as its list shows it; the bytes are read only
// where the file is opened or shared.
struct TaskFileInfo : pairwell::TaskFile
{
};

constexpr auto columnsOf(sql::Tag<TaskFileInfo>)
{
    using sql::column;
    using T = TaskFileInfo;
    return sql::Table{"task_files", std::tuple{
                                        column("id", &T::id),
                                        column("task_id", &T::taskId),
                                        column("name", &T::name),
                                        column("content_type", &T::contentType),
                                        column("byte_count", &T::byteCount),
                                        column("sha256", &T::sha256),
                                        column("created_at", &T::createdAt),
                                    }};
}

struct TaskFileRow : TaskFileInfo
{
    std::string data;
};

constexpr auto columnsOf(sql::Tag<TaskFileRow>)
{
    return sql::extended<TaskFileInfo>(sql::blobColumn("data", &TaskFileRow::data));
}

// The task's files, oldest first.
std::vector<TaskFileInfo> taskFiles(Database &db, std::string_view taskId);

} // namespace quillmere::workspace
