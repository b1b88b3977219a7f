#include "workspace-service/runner/TaskCheckouts.h"

#include "workspace-service/OperationError.h"
#include "workspace-service/git/Git.h"
#include "workspace-service/git/RepositoryView.h"

#include <cctype>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace quillmere::workspace {

namespace {

[[noreturn]] void gitFailed(const GitResult &result)
{
    throw OperationError(error_code::gitFailed, "Git could not make the task’s own checkout: " + result.failure());
}

std::string firstLine(const GitResult &result)
{
    std::string out = result.output;
    if (const auto end = out.find_first_of("\r\n"); end != std::string::npos)
        out.resize(end);
    return out;
}

// A task id as one path component and branch name: ids the service made are
// UUIDs already; anything else (an imported id) keeps only the safe letters.
std::string safeName(const std::string &taskId)
{
    std::string out = taskId;
    for (char &c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return out.empty() || out.front() == '-' ? "_" + out : out;
}

// Only the user reads what agents work on: made 0700 from the start, and an
// older folder made under the umask is narrowed.
void makePrivateFolder(const std::filesystem::path &folder)
{
    ::mkdir(folder.c_str(), 0700);
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
}

} // namespace

TaskCheckouts::TaskCheckouts(Git &git, std::filesystem::path profile) : m_git(git), m_profile(std::move(profile)) {}

// Members, not free functions: clang 14 cannot build a free coroutine with
// its function sanitizer on (the fuzz tree).
QCoro::Task<GitResult> TaskCheckouts::git(std::shared_ptr<const RepositoryView> view,
                                          std::vector<std::string> arguments, GitAccess access)
{
    const std::filesystem::path top = view->place().top;
    GitCommand command{.arguments = std::move(arguments), .folder = top, .access = access, .view = std::move(view)};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<std::optional<std::string>> TaskCheckouts::head(std::shared_ptr<const RepositoryView> view)
{
    const GitResult r = co_await git(std::move(view), gitArguments("rev-parse", "--verify", "HEAD^{commit}"));
    co_return r.ok() && !firstLine(r).empty() ? std::optional(firstLine(r)) : std::nullopt;
}

QCoro::Task<std::shared_ptr<const RepositoryView>> TaskCheckouts::checkoutView(std::filesystem::path worktree,
                                                                               std::string projectFolder)
{
    std::optional<std::filesystem::path> project = std::filesystem::path(projectFolder);
    std::shared_ptr<const RepositoryView> view = co_await m_git.open(worktree, std::move(project));
    // A folder above the checkout's (its `.git` gone) is no checkout of its own.
    if (view && view->place().top != std::filesystem::weakly_canonical(worktree))
        co_return std::shared_ptr<const RepositoryView>();
    co_return view;
}

QCoro::Task<TaskCheckout> TaskCheckouts::make(std::string projectFolder, std::string taskId)
{
    if (!m_making.insert(taskId).second)
        throw OperationError(error_code::conflict,
                             "This task’s own checkout is still being made. Try again in a moment.");
    std::optional<TaskCheckout> made;
    try {
        TaskCheckout checkout = co_await makeNow(std::move(projectFolder), taskId);
        made = std::move(checkout);
    } catch (const ServiceEnding &) {
        throw; // nothing here may be touched any more
    } catch (...) {
        m_making.erase(taskId);
        throw;
    }
    m_making.erase(taskId);
    co_return *made;
}

QCoro::Task<TaskCheckout> TaskCheckouts::makeNow(std::string projectFolder, std::string taskId)
{
    // The project's repository, read once for the commands below.
    const std::shared_ptr<const RepositoryView> project = co_await m_git.open(projectFolder);
    if (!project)
        throw OperationError(error_code::notARepository,
                             "The project folder “" + projectFolder
                                 + "” isn’t in a Git repository, so the task can’t have its "
                                   "own checkout. Send it without a separate workspace.");
    const std::filesystem::path worktree = m_profile / "Task Workspaces" / safeName(taskId);
    makePrivateFolder(worktree.parent_path());
    std::error_code ec;
    if (std::filesystem::exists(worktree / ".git", ec)) {
        // Made by an earlier start: the agent continues with what it left.
        if (const auto earlier = co_await checkoutView(worktree, projectFolder))
            if (const auto at = co_await head(earlier)) {
                makePrivateFolder(worktree);
                co_return TaskCheckout{.worktree = worktree.string(), .startCommit = *at};
            }
    }
    const auto start = co_await head(project);
    if (!start)
        throw OperationError(error_code::notARepository, "The repository of “" + projectFolder
                                                             + "” has no commit yet, so the task can’t have its own "
                                                               "checkout. Commit once, or send it without a separate "
                                                               "workspace.");
    // Git takes an empty folder as it is, so the checkout is private from
    // its start (an empty one left by a failed attempt included).
    makePrivateFolder(worktree);
    // Stale entries of removed checkouts would block the path or the branch.
    // (Every result is named: see "g++ 12 and coroutines" in docs/architecture.md.)
    const GitResult pruned = co_await git(project, gitArguments("worktree", "prune"), GitAccess::write);
    const std::string branch = "quillmere/task-" + safeName(taskId);
    const GitResult existing =
        co_await git(project, gitArguments("rev-parse", "--verify", "--quiet", "refs/heads/" + branch));
    std::vector<std::string> add = existing.ok()
                                       ? gitArguments("worktree", "add", "--", worktree.string(), branch)
                                       : gitArguments("worktree", "add", "-b", branch, "--", worktree.string(), *start);
    // Git makes the checkout's git folder inside the repository's
    // `worktrees`, reached through the view: it must be there to be reached.
    std::filesystem::create_directory(project->place().commonDir / "worktrees", ec);
    const GitResult added = co_await git(project, std::move(add), GitAccess::write);
    if (!added.ok())
        gitFailed(added);
    project->anchorNewCheckout(worktree);
    const auto made = co_await checkoutView(worktree, projectFolder);
    std::optional<std::string> at;
    if (made)
        at = co_await head(made);
    co_return TaskCheckout{.worktree = worktree.string(), .startCommit = at.value_or(*start)};
}

} // namespace quillmere::workspace
