#pragma once

#include <optional>
#include <string>

namespace quillmere {

// One hit of the workspace search.
struct WorkspaceSearchHit
{
    std::string id;
    std::string kind; // "task" for a hit on the task itself
    std::string taskId;
    std::string taskKey;
    std::string taskTitle;
    std::string project;
    std::string title;
    std::string excerpt;
    std::optional<std::string> archivedAt;
    std::optional<std::string> savedAt;

    friend bool operator==(const WorkspaceSearchHit &, const WorkspaceSearchHit &) = default;
};

} // namespace quillmere
