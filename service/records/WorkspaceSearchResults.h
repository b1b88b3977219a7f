#pragma once

#include "pairwell/json/Json.h"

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

WorkspaceSearchHit decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                          pairwell::json::Tag<WorkspaceSearchHit>);
pairwell::json::Value encode(const WorkspaceSearchHit &hit);
WorkspaceSearchResults decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                              pairwell::json::Tag<WorkspaceSearchResults>);
pairwell::json::Value encode(const WorkspaceSearchResults &results);

} // namespace quillmere
