#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The filter drivers named by configuration keys "filter.<name>.<variable>",
// NUL-separated (the service takes them from `git config --list`). A name is
// everything between the first and the last dot and may hold anything but
// a line feed (dots and "=" too); each is listed once, in the order met.
inline std::vector<std::string> filterDriverNames(std::string_view configKeys)
{
    constexpr std::string_view kSection = "filter.";
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < configKeys.size()) {
        std::size_t end = configKeys.find('\0', at);
        if (end == std::string_view::npos)
            end = configKeys.size();
        const std::string_view key = configKeys.substr(at, end - at);
        at = end + 1;
        const std::size_t lastDot = key.rfind('.');
        if (!key.starts_with(kSection) || lastDot == std::string_view::npos || lastDot < kSection.size())
            continue;
        std::string name(key.substr(kSection.size(), lastDot - kSection.size()));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace quillmere::workspace
