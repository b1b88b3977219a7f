#pragma once

// The one rule for a repository's own settings. The service runs git with
// the user's global settings and settings of its own at command scope only:
// a setting of the repository or of its worktree (scope "local" or
// "worktree", files they include too) that names a program, a command, a
// proxy, a CA, a credential or another destination is either pinned by the
// service for every command, so the repository's value never counts, or the
// service refuses to run git there. An agent can write those files; nothing
// it names may run outside its sandbox or receive the user's credentials.

#include "workspace-service/git/GitReaders.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The first setting of the repository or its worktree that the service
// refuses, in the order git reads them; none when every one is allowed or
// pinned.
std::optional<std::string> refusedSetting(const std::vector<ScopedEntry> &entries);

// The sentence that refuses to run git for `key`: the key as plain text,
// without a user or password, at most 200 bytes.
std::string refusalSentence(std::string_view key);

} // namespace quillmere::workspace
