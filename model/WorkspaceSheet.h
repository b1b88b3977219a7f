#pragma once

#include "service/records/Board.h"
#include "service/records/Preview.h"
#include "service/records/WorkItem.h"

#include <optional>
#include <string>
#include <variant>

namespace quillmere {

// The sheet open over the main window. Its id tells one presented sheet from
// the next: every case but conversationSource has a fixed id.
struct WorkspaceSheet
{
    struct Project
    {
        std::optional<Board> board; // absent: a new project
    };
    struct ProjectFolder
    {
        Board board;
    };
    struct Task
    {
        WorkStatus status = WorkStatus::todo;
    };
    struct Icon
    {
        Board board;
    };
    struct PreviewSheet
    {
        Preview preview;
    };
    struct ConversationSource
    {
        WorkItem task;
        std::string message;
        std::string kind;
        std::optional<std::string> highlight;
    };
    enum class Plain { settings, connectionIntroduction, connectionSetup, review, agentChat, send, workspaceSearch };

    std::variant<Project, ProjectFolder, Task, Icon, PreviewSheet, ConversationSource, Plain> value;

    static WorkspaceSheet plain(Plain which) { return WorkspaceSheet{.value = which}; }
    bool is(Plain which) const
    {
        const Plain *p = std::get_if<Plain>(&value);
        return p && *p == which;
    }

    std::string id() const;
};

} // namespace quillmere
