#pragma once

#include "pairwell/json/Fields.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One hit of "native_workspace_find".
struct WorkspaceSearchHit
{
    std::string id;   // the matched item within its task
    std::string kind; // "task", "comment", "message", "output", "state", or another
    std::string taskId;
    std::string taskKey;
    std::string taskTitle;
    std::string project;
    std::optional<std::string> archivedAt;
    std::string title;
    std::string excerpt;
    std::optional<std::string> savedAt;

    friend bool operator==(const WorkspaceSearchHit &, const WorkspaceSearchHit &) = default;
};

// `taskId` + ":" + `kind` + ":" + `id`: a row's identity for selection.
std::string resultId(const WorkspaceSearchHit &hit);
// The label of what matched ("Your request", "Tool output", "… reply").
std::string sourceLabel(const WorkspaceSearchHit &hit);

// Reply of "native_workspace_find".
struct WorkspaceSearchResults
{
    std::vector<WorkspaceSearchHit> tasks;
    std::vector<WorkspaceSearchHit> conversation;
    bool more = false; // the service held further matches back

    friend bool operator==(const WorkspaceSearchResults &, const WorkspaceSearchResults &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<WorkspaceSearchHit>)
{
    using pairwell::json::field;
    using T = WorkspaceSearchHit;
    return std::tuple{field("id", &T::id),
                      field("kind", &T::kind),
                      field("taskId", &T::taskId),
                      field("taskKey", &T::taskKey),
                      field("taskTitle", &T::taskTitle),
                      field("project", &T::project),
                      field("archivedAt", &T::archivedAt),
                      field("title", &T::title),
                      field("excerpt", &T::excerpt),
                      field("savedAt", &T::savedAt)};
}

constexpr auto fieldsOf(pairwell::json::Tag<WorkspaceSearchResults>)
{
    using pairwell::json::field;
    using T = WorkspaceSearchResults;
    return std::tuple{field("tasks", &T::tasks), field("conversation", &T::conversation), field("more", &T::more)};
}

// Each read through its fields and written the same way.
pairwell::json::Value encode(const WorkspaceSearchHit &hit);
pairwell::json::Value encode(const WorkspaceSearchResults &results);

} // namespace quillmere
