#pragma once

// A remote's address as the repository's configuration gives it. An https
// address can carry a user and a token ("https://me:ghp_…@host/…"): what the
// service shows or logs never holds that part.

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// The address without its user and password: "https://host/r.git" for
// "https://me:secret@host/r.git", "host:r.git" for "me@host:r.git". Local
// paths stay as they are.
std::string withoutCredentials(std::string_view address);

// Any text (git's own messages) with the user and password of every
// "scheme://user:password@" in it left out.
std::string redactCredentials(std::string_view text);

// "owner/name" of a repository on github.com, from its https, ssh or
// scp-style address ("git@github.com:owner/name.git"); none for another host
// or a path that is not owner and name.
std::optional<std::string> gitHubRepository(std::string_view address);

// Whether git reaches `address` with a git of its own on this computer, as
// git itself decides: a file:// address, or a path (no "scheme://", no
// "<helper>::", and no colon before the first slash, which would make it
// scp-like ssh).
bool isLocalAddress(std::string_view address);

} // namespace quillmere::workspace
