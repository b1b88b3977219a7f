#pragma once

#include "pairwell/json/Json.h"

#include <cstdint>
#include <vector>

namespace quillmere {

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
