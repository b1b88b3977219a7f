#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// One entry of `git diff --name-status -z`.
struct NameStatus
{
    std::string status; // "A", "M", "D", "T", "R100", …
    std::string path;   // as git wrote it: any bytes but NUL
    // Where a rename or copy ("R…", "C…") came from; none for the others.
    std::optional<std::string> from = std::nullopt;

    friend bool operator==(const NameStatus &, const NameStatus &) = default;
};

// The NUL-separated entries: a status and a path, or for a rename or copy a
// status and two paths (from, then to). An entry cut short at the end is
// left out, never guessed.
inline std::vector<NameStatus> parseNameStatus(std::string_view text)
{
    std::vector<NameStatus> out;
    std::size_t at = 0;
    const auto field = [&](std::string_view &value) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        value = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    while (at < text.size()) {
        std::string_view status, first, second;
        if (!field(status) || !field(first))
            break;
        const bool twoPaths = status.starts_with('R') || status.starts_with('C');
        if (twoPaths && !field(second))
            break;
        out.push_back({.status = std::string(status),
                       .path = std::string(twoPaths ? second : first),
                       .from = twoPaths ? std::optional<std::string>(first) : std::nullopt});
    }
    return out;
}

} // namespace quillmere::workspace
