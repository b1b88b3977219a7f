#pragma once

#include "workspace-service/git/GitReaders.h"
#include "workspace-service/git/GitTimeouts.h"
#include "workspace-service/process/CommandRunner.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::workspace {

// Thrown to whatever waits on git when the service ends meanwhile: it must
// not go on, since what it would touch is going too.
struct ServiceEnding
{
};

class RepositoryView;

// Whether a command may change the repository. Reads take none of git's
// optional locks, so they never get in the way of the user's own git.
enum class GitAccess { read, write };

struct GitCommand
{
    // The subcommand and its arguments: `{"rev-parse", "HEAD"}`.
    std::vector<std::string> arguments;
    // Where it runs.
    std::filesystem::path folder;
    GitAccess access = GitAccess::read;
    std::chrono::milliseconds timeout = std::chrono::minutes(1);
    qsizetype outputCap = 16 * 1024 * 1024;
    // Bytes on its standard input; none: it reads nothing.
    std::string input = {};
    // Variables of this command alone (GIT_INDEX_FILE, an author).
    std::map<std::string, std::string> environment = {};
    // Settings of this command alone, read after the repository's own so
    // they win, and kept off the command line.
    std::vector<std::pair<std::string, std::string>> config = {};
    // The repository as this request read it (Git::open): the command reads
    // that view's settings and nothing the repository holds now, and works
    // on that checkout's files (its root is pinned, so no core.worktree can
    // send a reset or a clean to another folder). None only for a folder in
    // no repository.
    std::shared_ptr<const RepositoryView> view = nullptr;
    // Whether the command is a step that reaches a remote (a push, a look at
    // the remote's refs). Every other command has every transport turned
    // off, so that nothing it does reaches an address the repository names:
    // a partial clone would otherwise fetch a missing object from its
    // promisor remote for a diff or a checkout.
    bool reachesRemote = false;
};

// What the service sets around a command: settings at command scope,
// after the repository's, and variables.
struct CommandPins
{
    std::vector<std::pair<std::string, std::string>> config;
    std::map<std::string, std::string> environment;
};

struct GitResult
{
    CommandResult::Ending ending = CommandResult::Ending::notStarted;
    int exitCode = -1;
    std::string output;
    std::string errors;
    // The time it had, for the sentence that says it ran out.
    std::chrono::milliseconds timeout{0};

    bool ok() const { return ending == CommandResult::Ending::exited && exitCode == 0; }
    // Why it failed, for the user: git's own message, or what kept it from
    // ending on its own.
    std::string failure() const;
};

// An argument list for a command awaited in a coroutine, built apart from the
// co_await: see "g++ 12 and coroutines" in docs/architecture.md.
template <class... Words> std::vector<std::string> gitArguments(Words &&...words)
{
    std::vector<std::string> out;
    out.reserve(sizeof...(words));
    (out.emplace_back(std::forward<Words>(words)), ...);
    return out;
}

// Every git the service runs goes through here. A repository is outside
// input: an agent working in it can write its configuration, so nothing
// the repository names ever runs and nothing it names receives the user's
// credentials. Hooks (`.git/hooks`, core.hooksPath), the file-system
// monitor, filter drivers (whatever their names, in every configuration
// file), external diff programs, textconv and nested checkouts are off, no
// command but a push or a look at a remote reaches a network, the
// user's own programs are pinned (UserGitSettings), a repository setting
// that would name another program or destination refuses the command
// (RepositorySettings), the repository's settings are read once per
// request and every command of it reads those bytes alone
// (RepositoryView), the system configuration is not read, nothing
// prompts, and commands run with argument lists in their own process
// group, killed whole at their timeout.
class Git
{
public:
    // Git is looked for in `toolFolders` (the service's PATH), then where
    // the service itself would find it. Each request's view of a
    // repository keeps its private folder in `scratch` (the profile's
    // "runs", swept at start-up), else in the temporary folder.
    explicit Git(std::vector<std::filesystem::path> toolFolders, std::filesystem::path scratch = {});

    // The git program; none when it is not installed.
    std::optional<std::filesystem::path> executable() const;

    // The repository around `folder`, read once for the commands of one
    // request (see RepositoryView.h); none outside any repository, or
    // without git. With
    // `project`, the repository must be that folder's, or a worktree of it:
    // a task's checkout whose `.git` names another is refused. Throws an
    // OperationError: CONFLICT with a sentence naming the setting, or the
    // file and the cause, for a repository git must not run in; GIT_FAILED
    // when git cannot read its settings. Throws ServiceEnding as run does.
    QCoro::Task<std::shared_ptr<const RepositoryView>>
    open(std::filesystem::path folder, std::optional<std::filesystem::path> project = std::nullopt);

    // Never throws for git's own failures (see GitResult); throws
    // ServiceEnding when the service ends while the command runs, and an
    // OperationError (CONFLICT, naming the key) when the settings of a
    // command without a view are refused.
    QCoro::Task<GitResult> run(GitCommand command);

    // For a push to, or a look at, a repository on this computer (a path or
    // a file:// address): the receiving git's command, given to git as
    // `--receive-pack` or `--upload-pack`. That git reads the destination's
    // own settings and none of this command's, so its hooks, and with
    // receive.denyCurrentBranch=updateInstead its checkout's filters, would
    // run. Over ssh these options name the server's command: never there.
    std::string localReceivePack() const;
    std::string localUploadPack() const;

private:
    // The arguments that turn the repository's programs off around the
    // command's own.
    static std::vector<std::string> safeArguments(const GitCommand &command);
    QCoro::Task<GitResult> runOnce(const std::filesystem::path &program, const GitCommand &command,
                                   const CommandPins &pins);
    // `git config --list --show-scope -z` through the view.
    QCoro::Task<std::vector<ScopedEntry>> listSettings(std::filesystem::path program,
                                                       std::shared_ptr<const RepositoryView> view);

    std::vector<std::filesystem::path> m_toolFolders;
    std::filesystem::path m_scratch;
    CommandRunner m_runner;
};

} // namespace quillmere::workspace
