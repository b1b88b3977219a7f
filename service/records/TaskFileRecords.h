#pragma once

#include "pairwell/json/Fields.h"
#include "pairwell/taskviews/TaskFile.h"

#include <cstdint>
#include <vector>

namespace quillmere {

// Reply of "list_task_files": the task's files in the service's order.
struct TaskFileList
{
    std::vector<pairwell::TaskFile> attachments;

    friend bool operator==(const TaskFileList &, const TaskFileList &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<TaskFileList>)
{
    using pairwell::json::field;
    using T = TaskFileList;
    return std::tuple{field("attachments", &T::attachments)};
}
pairwell::json::Value encode(const TaskFileList &list);

// Reply of "attach_task_file": the record of the file just attached.
struct TaskFileAttached
{
    pairwell::TaskFile attachment;

    friend bool operator==(const TaskFileAttached &, const TaskFileAttached &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<TaskFileAttached>)
{
    using pairwell::json::field;
    using T = TaskFileAttached;
    return std::tuple{field("attachment", &T::attachment)};
}
pairwell::json::Value encode(const TaskFileAttached &attached);

// Reply of "read_task_file": the file's bytes, base64 on the wire.
struct TaskFileContents
{
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const TaskFileContents &, const TaskFileContents &) = default;
};

// Text that is not strict base64 fails the decode.
constexpr auto fieldsOf(pairwell::json::Tag<TaskFileContents>)
{
    using pairwell::json::field;
    using T = TaskFileContents;
    return std::tuple{field("base64", &T::bytes, pairwell::json::base64)};
}
pairwell::json::Value encode(const TaskFileContents &contents);

} // namespace quillmere
