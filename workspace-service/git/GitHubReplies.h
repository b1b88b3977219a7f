#pragma once

// Readers of GitHub's REST replies for the draft pull request. A reply is
// outside input: its size is capped before it is read, its nesting by the
// JSON reader, and a pull request's page is taken only as an https address
// on GitHub's web host, so no reply can make the app open anything else.

#include "service/records/TaskWork.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

inline constexpr std::size_t kMaxGitHubReply = 1024 * 1024;
inline constexpr std::string_view kGitHubWebHost = "github.com";

// "https://github.com/…", compared exactly in its scheme and host.
bool isGitHubPage(std::string_view url);

// Why a reply is not what was asked for, in a sentence for the user.
struct GitHubReplyError
{
    std::string message;
};

// The pull request of a reply to "create a pull request": {number,
// html_url, draft}. Throws GitHubReplyError.
PullReceipt readPullRequest(std::string_view body);
// The first of a reply to "list the open pull requests of a branch"; none
// for an empty list. Throws GitHubReplyError.
std::optional<PullReceipt> readFirstPullRequest(std::string_view body);
// GitHub's own words of an error reply ("message" and the first error's
// "message"), one line of at most 300 characters; empty when it has none.
std::string gitHubMessage(std::string_view body);

} // namespace quillmere::workspace
