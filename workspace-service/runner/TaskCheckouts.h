#pragma once

#include <filesystem>
#include <string>

namespace quillmere::workspace {

// A task's own git checkout, beside the project's: a worktree of the
// project's repository on the branch "quillmere/task-<id>", under
// "<profile>/Task Workspaces/<task id>". The agent works there, so the
// project's own checkout and the other tasks' runs are left alone.
struct TaskCheckout
{
    std::string worktree;
    std::string startCommit; // the commit it was made from, or is at when reused
};

// Makes the checkout, or reuses the one the task already has. Git runs with
// argument lists only (the paths are data, never a command line). Throws an
// OperationError with a sentence for the user when the folder is not in a
// git repository or git fails.
TaskCheckout ensureTaskCheckout(const std::filesystem::path &profile, const std::string &projectFolder,
                                const std::string &taskId);

} // namespace quillmere::workspace
