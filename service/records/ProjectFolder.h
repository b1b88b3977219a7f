#pragma once

#include "pairwell/json/Json.h"

#include <cstdint>
#include <string>

namespace quillmere {

// Reply of "get_project_folder" and "set_project_folder".
struct ProjectFolder
{
    std::string workingFolder;   // empty: the project uses the global folder
    std::string effectiveFolder; // the folder in effect, possibly empty
    std::int64_t revision = 0;   // sent back as the expected revision of a change

    friend bool operator==(const ProjectFolder &, const ProjectFolder &) = default;
};

ProjectFolder decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<ProjectFolder>);
pairwell::json::Value encode(const ProjectFolder &folder);

} // namespace quillmere
