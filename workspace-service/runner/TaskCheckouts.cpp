#include "workspace-service/runner/TaskCheckouts.h"

#include "workspace-service/OperationError.h"
#include "workspace-service/git/Git.h"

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
QCoro::Task<GitResult> TaskCheckouts::git(std::filesystem::path folder, std::vector<std::string> arguments,
                                          GitAccess access)
{
    GitCommand command{.arguments = std::move(arguments), .folder = std::move(folder), .access = access};
    co_return co_await m_git.run(std::move(command));
}

QCoro::Task<std::optional<std::string>> TaskCheckouts::head(std::filesystem::path folder)
{
    const GitResult r = co_await git(std::move(folder), gitArguments("rev-parse", "--verify", "HEAD^{commit}"));
    co_return r.ok() && !firstLine(r).empty() ? std::optional(firstLine(r)) : std::nullopt;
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
    const GitResult topResult = co_await git(projectFolder, gitArguments("rev-parse", "--show-toplevel"));
    const std::string top = firstLine(topResult);
    if (!topResult.ok() || top.empty())
        throw OperationError(error_code::notARepository,
                             "The project folder “" + projectFolder
                                 + "” isn’t in a Git repository, so the task can’t have its "
                                   "own checkout. Send it without a separate workspace.");
    const std::filesystem::path worktree = m_profile / "Task Workspaces" / safeName(taskId);
    makePrivateFolder(worktree.parent_path());
    std::error_code ec;
    if (std::filesystem::exists(worktree / ".git", ec)) {
        // Made by an earlier start: the agent continues with what it left.
        if (const auto at = co_await head(worktree)) {
            makePrivateFolder(worktree);
            co_return TaskCheckout{.worktree = worktree.string(), .startCommit = *at};
        }
    }
    const auto start = co_await head(top);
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
    const GitResult pruned = co_await git(top, gitArguments("worktree", "prune"), GitAccess::write);
    const std::string branch = "quillmere/task-" + safeName(taskId);
    const GitResult existing =
        co_await git(top, gitArguments("rev-parse", "--verify", "--quiet", "refs/heads/" + branch));
    std::vector<std::string> add = existing.ok()
                                       ? gitArguments("worktree", "add", "--", worktree.string(), branch)
                                       : gitArguments("worktree", "add", "-b", branch, "--", worktree.string(), *start);
    const GitResult added = co_await git(top, std::move(add), GitAccess::write);
    if (!added.ok())
        gitFailed(added);
    const auto at = co_await head(worktree);
    co_return TaskCheckout{.worktree = worktree.string(), .startCommit = at.value_or(*start)};
}

} // namespace quillmere::workspace
