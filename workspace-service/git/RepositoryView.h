#pragma once

// One view of a repository for every git the service runs in it for a
// request. Git reads a repository's settings afresh each time it starts,
// from files an agent working there can write (and an agent in one task's
// checkout can write the settings every checkout of the project shares);
// a check made by one git and a command run by the next would each read
// their own. So the service finds the repository itself, reads its settings
// files once (regular files only, never through a link, never waiting on a
// pipe, at most 1 MiB each), and gives every git of the request a private
// shared-folder of its own (GIT_COMMON_DIR) whose `config` holds those bytes
// and nothing the repository can change any more; the checkout's own git
// folder (GIT_DIR: HEAD, the index), its objects and refs stay the real ones,
// so what git writes lands in the repository under git's own locks.

#include "workspace-service/git/GitReaders.h"

#include <QTemporaryDir>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::workspace {

// The most a settings file may hold.
inline constexpr std::size_t kMaxSettingsFile = 1024 * 1024;

// Where a checkout's git lives, as git finds it.
struct RepositoryPlace
{
    // The checkout's root, whose `.git` names the rest.
    std::filesystem::path top;
    // The checkout's own git folder: HEAD and the index.
    std::filesystem::path gitDir;
    // What every checkout of the repository shares: objects, refs, settings.
    std::filesystem::path commonDir;

    friend bool operator==(const RepositoryPlace &, const RepositoryPlace &) = default;
};

// Git's reading of a boolean setting (a key without a value is true); one
// that does not read as a word or a number counts as true.
bool isTrue(const std::optional<std::string> &value);

// The folder a `.git` file names ("gitdir: <path>", trailing line ends
// dropped), as written; none when the text is not in that form.
std::optional<std::string> gitFileTarget(std::string_view text);
// The folder a `commondir` file names, as written.
std::string commonDirTarget(std::string_view text);

// The checkout around `folder` (it or the nearest folder above it that holds
// a `.git`); none outside any repository. Throws an OperationError
// (CONFLICT) naming the file and the cause where a `.git`, its `gitdir:` or
// its `commondir` is not what git reads from (a link, a pipe, a folder that
// is not there).
std::optional<RepositoryPlace> findRepository(const std::filesystem::path &folder);

// Refuses a checkout that is not the project's repository or one of its
// worktrees: its git folder must be the project's shared folder or one of
// that folder's `worktrees`, and its shared folder the project's.
void requireProjectRepository(const RepositoryPlace &place, const std::optional<RepositoryPlace> &project,
                              const std::filesystem::path &projectFolder);

// A settings file's bytes: none when there is no file; a refusal naming the
// file and the cause when it is anything but a regular file (opened without
// following a link and without waiting) of at most kMaxSettingsFile bytes.
std::optional<std::string> readSettingsFile(const std::filesystem::path &file);

// The private shared-folder of one request and what was read into it.
class RepositoryView
{
public:
    // Reads the settings of `place` and makes its private folder, "git-…"
    // in `scratch` (else in the temporary folder); throws the refusal for a
    // settings file git must not read.
    RepositoryView(RepositoryPlace place, const std::filesystem::path &scratch);

    RepositoryView(const RepositoryView &) = delete;
    RepositoryView &operator=(const RepositoryView &) = delete;

    const RepositoryPlace &place() const { return m_place; }

    // The variables that point git at this view.
    std::map<std::string, std::string> environment() const;

    // Whether the repository's own settings turn on the checkout's
    // `config.worktree` (extensions.worktreeConfig), from a listing of them.
    static bool worktreeConfigOn(const std::vector<ScopedEntry> &entries);
    // Refuses a listing whose last setting of the repository's is not the
    // view's own `extensions.worktreeConfig = false`: git would read the
    // checkout's real config.worktree after it, which the view never checked.
    void requireOwnLineLast(const std::vector<ScopedEntry> &entries) const;
    // Adds the checkout's `config.worktree` to the settings, read as the
    // others are: git reads it no more than the repository's `config`.
    void addWorktreeSettings();

    // Whether the view's settings may hold an include (their text names
    // one), which git would follow while it lists them; and their file.
    bool mayInclude() const;
    std::filesystem::path settingsFile() const;

    // What git listed from the view's settings, the user's among them: the
    // repository's own are checked against the one rule before any command.
    void setSettings(std::vector<ScopedEntry> entries) { m_settings = std::move(entries); }
    const std::vector<ScopedEntry> &settings() const { return m_settings; }

    // The files named by settings that git reads outside the checkout
    // (core.excludesFile, core.attributesFile, diff.orderFile,
    // mailmap.file), copied into the view from regular files only; each
    // command is given the copies. Throws the refusal for a file that is not
    // regular or is too large.
    void copyNamedFiles();
    const std::vector<std::pair<std::string, std::string>> &namedFiles() const { return m_namedFiles; }

    // A file of the view's own holding `bytes`, for git to read.
    std::filesystem::path privateFile(std::string_view name, std::string_view bytes) const;

    // A checkout that `git worktree add` made through this view names the
    // view's private folder as its git folder's parent: it is pointed at the
    // repository's own instead, before the view goes.
    void anchorNewCheckout(const std::filesystem::path &worktree) const;

private:
    void writeConfig() const;
    std::filesystem::path privateFolder() const;

    RepositoryPlace m_place;
    QTemporaryDir m_dir;
    std::string m_common;
    std::optional<std::string> m_worktree;
    std::vector<ScopedEntry> m_settings;
    std::vector<std::pair<std::string, std::string>> m_namedFiles;
};

} // namespace quillmere::workspace
