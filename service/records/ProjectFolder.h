#pragma once

#include "pairwell/json/Fields.h"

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

constexpr auto fieldsOf(pairwell::json::Tag<ProjectFolder>)
{
    using pairwell::json::field;
    using T = ProjectFolder;
    return std::tuple{field("workingFolder", &T::workingFolder), field("effectiveFolder", &T::effectiveFolder),
                      field("revision", &T::revision)};
}
pairwell::json::Value encode(const ProjectFolder &folder);

} // namespace quillmere
