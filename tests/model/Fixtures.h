#pragma once

#include "service/records/Workspace.h"

#include <string>
#include <vector>

namespace quillmere::test {

// A live task with every field given a plain value; tests change the fields
// that matter to them.
inline WorkItem task(std::string id, std::string boardId = "A", WorkStatus status = WorkStatus::todo,
                     std::int64_t position = 0, Priority priority = Priority::none,
                     std::string createdAt = "2025-03-01T09:00:00.000Z")
{
    return WorkItem{
        .id = std::move(id),
        .taskKey = {},
        .boardId = std::move(boardId),
        .title = "Task",
        .notes = "",
        .planMarkdown = {},
        .issueType = {},
        .status = status,
        .priority = priority,
        .definitionOfDone = "",
        .dueDate = {},
        .commentCount = 0,
        .imageCount = 0,
        .position = position,
        .deleted = false,
        .deletedAt = {},
        .archivedAt = {},
        .revision = 1,
        .createdAt = std::move(createdAt),
        .updatedAt = "2025-03-01T09:00:00.000Z",
        .recordedCompletionAt = {},
    };
}

inline Board board(std::string id, std::string name = "Project")
{
    return Board{
        .id = std::move(id), .name = std::move(name), .icon = {}, .position = 0, .revision = 1, .createdAt = {}};
}

inline Workspace workspace(std::vector<WorkItem> tasks, std::vector<Board> boards = {board("A"), board("B")},
                           std::vector<std::string> allTasksOrder = {})
{
    return Workspace{
        .agentConnectionReady = true,
        .theme = pairwell::QuillmereTheme::light,
        .selectedBoard = "",
        .preferencesRevision = 4,
        .revision = 9,
        .boards = std::move(boards),
        .tasks = std::move(tasks),
        .agentRuns = {},
        .agentAssignments = {},
        .agentAttention = {},
        .allTasksOrder = std::move(allTasksOrder),
        .changes = std::nullopt,
    };
}

inline std::vector<std::string> ids(const std::vector<const WorkItem *> &tasks)
{
    std::vector<std::string> out;
    for (const WorkItem *t : tasks)
        out.push_back(t->id);
    return out;
}

} // namespace quillmere::test
