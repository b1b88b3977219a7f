#pragma once

// Readers of what git writes, for the work pane's changes and the git
// actions. A repository and a remote are outside input: paths may hold any
// byte but NUL, and a line that is not in git's form is left out, never
// guessed at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// One entry of `git diff --numstat -z`.
struct NumstatEntry
{
    // None for a binary file ("-").
    std::optional<std::int64_t> added;
    std::optional<std::int64_t> deleted;
    std::string path;
    // Where a rename or copy came from (`-M`); none for the others.
    std::optional<std::string> from;

    bool binary() const { return !added || !deleted; }
    friend bool operator==(const NumstatEntry &, const NumstatEntry &) = default;
};

// "<added>\t<deleted>\t<path>\0", or "<added>\t<deleted>\t\0<from>\0<to>\0"
// for a rename. An entry whose counts are neither digits nor "-" is left
// out; one cut short at the end too.
std::vector<NumstatEntry> parseNumstat(std::string_view text);

// One line of `git ls-remote [--symref]`.
struct RemoteRef
{
    std::string ref;    // "refs/heads/main", "HEAD"
    std::string target; // the object's hex name, or for a symbolic ref the ref it names
    bool symbolic = false;

    friend bool operator==(const RemoteRef &, const RemoteRef &) = default;
};

// "<object>\t<ref>" and "ref: <target>\t<ref>" lines; an object name must be
// 40 or 64 hex digits.
std::vector<RemoteRef> parseLsRemote(std::string_view text);
// The object `ref` points at, or the ref a symbolic `ref` names.
std::optional<std::string> remoteObject(const std::vector<RemoteRef> &refs, std::string_view ref);
std::optional<std::string> remoteSymbolicTarget(const std::vector<RemoteRef> &refs, std::string_view ref);

// One ref of `git push --porcelain`: "<flag>\t<from>:<to>\t<summary>".
struct PushedRef
{
    char flag = ' '; // ' ' fast-forward, '+' forced, '-' deleted, '*' new, '!' rejected, '=' up to date
    std::string from;
    std::string to;
    std::string summary;               // "[rejected] (fetch first)", "1234567..89abcde"
    std::optional<std::string> reason; // what the parentheses at the summary's end say

    bool accepted() const { return flag != '!'; }
    friend bool operator==(const PushedRef &, const PushedRef &) = default;
};

std::vector<PushedRef> parsePushPorcelain(std::string_view text);

// A path as git writes it in a patch's header lines: as it is, or in double
// quotes with C escapes ("\t", "\"", "\\", "\303\251") when it holds a
// character it quotes. None for a quoted form that does not read. The
// app's reader of patches reads them the same (pairwell/taskviews/GitPath.h).
std::optional<std::string> unquoteGitPath(std::string_view written);

// One setting of `git config --list --show-scope -z`, in the order git
// reads them: "<scope>\0<key>\n<value>\0", or "<scope>\0<key>\0" for a key
// set without a value. The scope is that of the file that set it ("local",
// "worktree", "global", "command", …), an included file taking the scope of
// the one that includes it. Keys come with their section and variable names
// in lower case and their subsection as written.
struct ScopedEntry
{
    std::string scope;
    std::string key;
    std::optional<std::string> value;

    friend bool operator==(const ScopedEntry &, const ScopedEntry &) = default;
};

std::vector<ScopedEntry> parseScopedConfig(std::string_view text);

// A commit object as `git cat-file commit` gives it: header lines, a blank
// line, the message as it was stored. Headers it does not name are passed
// over (a signature's continuation lines among them).
struct CommitObject
{
    std::string tree;
    std::vector<std::string> parents;
    std::string message;

    friend bool operator==(const CommitObject &, const CommitObject &) = default;
};

CommitObject parseCommitObject(std::string_view text);

} // namespace quillmere::workspace
