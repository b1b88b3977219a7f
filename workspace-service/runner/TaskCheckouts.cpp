#include "workspace-service/runner/TaskCheckouts.h"

#include "workspace-service/OperationError.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cctype>
#include <optional>
#include <vector>

namespace quillmere::workspace {

namespace {

struct GitResult
{
    bool ok = false;
    std::string out;
    std::string err;
};

GitResult git(const std::string &folder, const std::vector<std::string> &arguments)
{
    QStringList args{QStringLiteral("-C"), QString::fromStdString(folder)};
    for (const auto &a : arguments)
        args << QString::fromStdString(a);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never a prompt for credentials or an editor: there is nobody to answer.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), args);
    if (!process.waitForStarted(10'000))
        return {.ok = false, .out = {}, .err = "Git could not be started."};
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(2'000);
        return {.ok = false, .out = {}, .err = "Git did not finish within a minute."};
    }
    const auto text = [](const QByteArray &bytes) { return bytes.trimmed().toStdString(); };
    return {.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            .out = text(process.readAllStandardOutput()),
            .err = text(process.readAllStandardError())};
}

[[noreturn]] void gitFailed(const GitResult &result)
{
    throw OperationError("GIT_FAILED", "Git could not make the task’s own checkout: "
                                           + (result.err.empty() ? std::string("no reason given.") : result.err));
}

std::optional<std::string> head(const std::string &folder)
{
    const GitResult r = git(folder, {"rev-parse", "--verify", "HEAD^{commit}"});
    return r.ok && !r.out.empty() ? std::optional(r.out) : std::nullopt;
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

} // namespace

TaskCheckout ensureTaskCheckout(const std::filesystem::path &profile, const std::string &projectFolder,
                                const std::string &taskId)
{
    const GitResult top = git(projectFolder, {"rev-parse", "--show-toplevel"});
    if (!top.ok || top.out.empty())
        throw OperationError("NOT_A_REPOSITORY", "The project folder “" + projectFolder
                                                     + "” isn’t in a Git repository, so the task can’t have its "
                                                       "own checkout. Send it without a separate workspace.");
    const std::filesystem::path worktree = profile / "Task Workspaces" / safeName(taskId);
    std::error_code ec;
    if (std::filesystem::exists(worktree / ".git", ec)) {
        // Made by an earlier start: the agent continues with what it left.
        if (const auto at = head(worktree.string()))
            return TaskCheckout{.worktree = worktree.string(), .startCommit = *at};
    }
    const auto start = head(top.out);
    if (!start)
        throw OperationError("NOT_A_REPOSITORY", "The repository of “" + projectFolder
                                                     + "” has no commit yet, so the task can’t have its own "
                                                       "checkout. Commit once, or send it without a separate "
                                                       "workspace.");
    std::filesystem::create_directories(worktree.parent_path(), ec);
    // A folder left half-made by a failed attempt would stop git.
    if (std::filesystem::is_directory(worktree, ec) && std::filesystem::is_empty(worktree, ec))
        std::filesystem::remove(worktree, ec);
    // Stale entries of removed checkouts would block the path or the branch.
    git(top.out, {"worktree", "prune"});
    const std::string branch = "quillmere/task-" + safeName(taskId);
    const bool branchExists = git(top.out, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).ok;
    const GitResult added = branchExists
                                ? git(top.out, {"worktree", "add", "--", worktree.string(), branch})
                                : git(top.out, {"worktree", "add", "-b", branch, "--", worktree.string(), *start});
    if (!added.ok)
        gitFailed(added);
    const auto at = head(worktree.string());
    return TaskCheckout{.worktree = worktree.string(), .startCommit = at.value_or(*start)};
}

} // namespace quillmere::workspace
