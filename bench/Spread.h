#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmere::bench {

// Milliseconds: the median and the 90th percentile.
inline std::pair<double, double> spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {0, 0};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

} // namespace quillmere::bench
