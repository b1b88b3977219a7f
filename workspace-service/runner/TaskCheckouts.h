#pragma once

#include <QCoro/QCoroTask>

#include <filesystem>
#include <string>

namespace quillmere::workspace {

class Git;

// A task's own git checkout, beside the project's: a worktree of the
// project's repository on the branch "quillmere/task-<id>", under
// "<profile>/Task Workspaces/<task id>" (both folders 0700). The agent works
// there, so the project's own checkout and the other tasks' runs are left
// alone.
struct TaskCheckout
{
    std::string worktree;
    std::string startCommit; // the commit it was made from, or is at when reused
};

// Makes the checkout, or reuses the one the task already has. Throws an
// OperationError with a sentence for the user when the folder is not in a
// git repository or git fails.
QCoro::Task<TaskCheckout> makeTaskCheckout(Git &git, std::filesystem::path profile, std::string projectFolder,
                                           std::string taskId);

} // namespace quillmere::workspace
