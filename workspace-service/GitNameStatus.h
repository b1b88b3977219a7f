#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// One entry of `git diff --name-status -z --no-renames`.
struct NameStatus
{
    std::string status; // "A", "M", "D", "T", …
    std::string path;   // as git wrote it: any bytes but NUL

    friend bool operator==(const NameStatus &, const NameStatus &) = default;
};

// The NUL-separated pairs of status and path; a pair cut short at the end is
// left out, never guessed.
inline std::vector<NameStatus> parseNameStatus(std::string_view text)
{
    std::vector<NameStatus> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t statusEnd = text.find('\0', at);
        if (statusEnd == std::string_view::npos)
            break;
        const std::size_t pathEnd = text.find('\0', statusEnd + 1);
        if (pathEnd == std::string_view::npos)
            break;
        out.push_back({std::string(text.substr(at, statusEnd - at)),
                       std::string(text.substr(statusEnd + 1, pathEnd - statusEnd - 1))});
        at = pathEnd + 1;
    }
    return out;
}

} // namespace quillmere::workspace
