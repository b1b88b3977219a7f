#pragma once

#include <chrono>

namespace quillmere::workspace {

// How long git may take: reading a repository, making a commit, and talking
// to a remote. Past it, the command's whole process group is killed.
inline constexpr std::chrono::seconds kGitReadTimeout{30};
inline constexpr std::chrono::minutes kGitCommitTimeout{2};
inline constexpr std::chrono::minutes kGitNetworkTimeout{5};

} // namespace quillmere::workspace
