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

// `git config --show-scope -z --name-only`: each key with the scope of the
// file that set it ("local", "worktree", "global", "command", …).
struct ScopedKey
{
    std::string scope;
    std::string key;

    friend bool operator==(const ScopedKey &, const ScopedKey &) = default;
};

std::vector<ScopedKey> parseScopedKeys(std::string_view text);

// `git config -z --get-regexp`: "key\nvalue\0", or "key\0" for a key set
// without a value.
struct ConfigEntry
{
    std::string key;
    std::optional<std::string> value;

    friend bool operator==(const ConfigEntry &, const ConfigEntry &) = default;
};

std::vector<ConfigEntry> parseConfigEntries(std::string_view text);

} // namespace quillmere::workspace
