#pragma once

#include "pairwell/json/Json.h"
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

TaskFileList decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<TaskFileList>);
pairwell::json::Value encode(const TaskFileList &list);

// Reply of "attach_task_file": the record of the file just attached.
struct TaskFileAttached
{
    pairwell::TaskFile attachment;

    friend bool operator==(const TaskFileAttached &, const TaskFileAttached &) = default;
};

TaskFileAttached decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                        pairwell::json::Tag<TaskFileAttached>);
pairwell::json::Value encode(const TaskFileAttached &attached);

// Reply of "read_task_file": the file's bytes, base64 on the wire.
struct TaskFileContents
{
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const TaskFileContents &, const TaskFileContents &) = default;
};

// Text that is not strict base64 fails the decode.
TaskFileContents decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                        pairwell::json::Tag<TaskFileContents>);
pairwell::json::Value encode(const TaskFileContents &contents);

} // namespace quillmere
