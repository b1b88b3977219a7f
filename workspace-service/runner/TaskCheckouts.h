#pragma once

#include "workspace-service/git/Git.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere::workspace {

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

class TaskCheckouts
{
public:
    TaskCheckouts(Git &git, std::filesystem::path profile);

    // Makes the task's checkout, or reuses the one it already has. Throws an
    // OperationError with a sentence for the user when the folder is not in
    // a git repository or git fails, and while the task's checkout is being
    // made already (two at once would trip over each other in git).
    QCoro::Task<TaskCheckout> make(std::string projectFolder, std::string taskId);

private:
    QCoro::Task<TaskCheckout> makeNow(std::string projectFolder, std::string taskId);
    QCoro::Task<GitResult> git(std::shared_ptr<const RepositoryView> view, std::vector<std::string> arguments,
                               GitAccess access = GitAccess::read);
    QCoro::Task<std::optional<std::string>> head(std::shared_ptr<const RepositoryView> view);
    // The task's checkout read as the project's worktree; none when it is
    // not one (its `.git` gone). Refused when it names another repository.
    QCoro::Task<std::shared_ptr<const RepositoryView>> checkoutView(std::filesystem::path worktree,
                                                                    std::string projectFolder);

    Git &m_git;
    std::filesystem::path m_profile;
    std::set<std::string> m_making;
};

} // namespace quillmere::workspace
