#include "ui/task/logic/VideoClock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quillmere::task {

std::string videoClock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0)
        return "0:00";
    const auto total = static_cast<std::int64_t>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d", static_cast<long long>(total / 60), static_cast<int>(total % 60));
    return text;
}

} // namespace quillmere::task
