#pragma once

// The quick capture's rules: which project a new task goes to, what a
// finished draft (or its absence) makes of an idea, and the creation it
// sends. The widget holds the state and awaits the two requests.

#include "service/ops/Operations.h"
#include "service/records/SkillCatalog.h"
#include "service/records/Workspace.h"
#include "ui/sheets/logic/TaskDrafting.h"

#include <optional>
#include <string>

namespace quillmere::dashboard {

// What a failed creation sent, kept so that a second press sends it again.
struct PendingCapture
{
    sheets::SuggestedTaskDetails details;
    std::string project;
    std::optional<std::string> newProjectName;
    Priority priority = Priority::none;
    bool drafted = false;

    friend bool operator==(const PendingCapture &, const PendingCapture &) = default;
};

// The board a new task goes to: the picked project, else the page's scope,
// else the snapshot's selected board, when the snapshot has that board;
// otherwise its first board; none without boards.
std::optional<std::string> captureTarget(const Workspace *workspace, const std::optional<std::string> &selectedProject,
                                         const std::string &scope);

// What the add captured when it started.
struct CaptureStart
{
    std::string idea; // trimmed
    bool autoProject = true;
    std::optional<Priority> priority;
    std::string target;
};

// The task made of the idea and the draft (none when drafting was skipped,
// failed or answered null). `workspace` is the snapshot after the draft came
// back: a drafted project that names none of its boards is dropped.
PendingCapture resolveCapture(const CaptureStart &start, const std::optional<AgentDraft> &draft,
                              const Workspace *workspace);

// The creation as it goes: eight keys, the bare key, the issue type read
// from the idea.
ops::Request<ItemResponse, ops::Road::saveNewTask> captureRequest(const PendingCapture &capture,
                                                                  const std::string &idea,
                                                                  const std::string &requestKey);

} // namespace quillmere::dashboard
