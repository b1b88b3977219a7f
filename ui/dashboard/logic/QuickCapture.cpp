#include "ui/dashboard/logic/QuickCapture.h"

#include "pairwell/taskviews/IssueType.h"

#include <algorithm>

namespace quillmere::dashboard {

namespace {

bool hasBoard(const Workspace *workspace, const std::string &id)
{
    return workspace && std::any_of(workspace->boards.begin(), workspace->boards.end(),
                                    [&](const Board &board) { return board.id == id; });
}

} // namespace

std::optional<std::string> captureTarget(const Workspace *workspace, const std::optional<std::string> &selectedProject,
                                         const std::string &scope)
{
    std::optional<std::string> candidate = selectedProject;
    if (!candidate && !scope.empty())
        candidate = scope;
    if (!candidate && workspace)
        candidate = workspace->selectedBoard; // empty or gone: the first board

    if (!workspace || workspace->boards.empty())
        return std::nullopt;
    if (candidate && hasBoard(workspace, *candidate))
        return candidate;
    return workspace->boards.front().id;
}

PendingCapture resolveCapture(const CaptureStart &start, const std::optional<AgentDraft> &draft,
                              const Workspace *workspace)
{
    PendingCapture capture;
    if (draft) {
        auto details = sheets::SuggestedTaskDetails::from(*draft);
        if (details.isUsableForCapture()) {
            capture.details = std::move(details);
            capture.drafted = true;
        }
    }
    if (!capture.drafted)
        capture.details = sheets::SuggestedTaskDetails::fromIdea(start.idea);
    std::optional<std::string> projectId;
    if (draft && start.autoProject) {
        projectId = draft->projectId;
        if (draft->newProjectName && !draft->newProjectName->empty())
            capture.newProjectName = draft->newProjectName;
    }
    capture.project = projectId && hasBoard(workspace, *projectId) ? *projectId : start.target;
    if (start.priority)
        capture.priority = *start.priority;
    else if (draft && draft->priority)
        capture.priority = *draft->priority;
    else
        capture.priority = Priority::none;
    return capture;
}

ops::Request<ItemResponse, ops::Road::saveNewTask> captureRequest(const PendingCapture &capture,
                                                                  const std::string &idea,
                                                                  const std::string &requestKey)
{
    const ops::NewTask task{.boardId = capture.project,
                            .title = capture.details.title,
                            .notes = capture.details.notes,
                            .definitionOfDone = capture.details.definitionOfDone,
                            .status = WorkStatus::todo,
                            .priority = capture.priority,
                            .issueType = pairwell::inferredIssueType(idea),
                            .planMarkdown = std::nullopt};
    return capture.newProjectName ? ops::captureTask(task, *capture.newProjectName, requestKey)
                                  : ops::createTask(task, requestKey);
}

} // namespace quillmere::dashboard
