#include "app/RestartRule.h"

#include <ctime>

namespace quillmere {

std::chrono::nanoseconds continuousNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool RestartRule::takeAutomaticRestart()
{
    const auto now = m_clock();
    if (m_last && now - *m_last < kInterval)
        return false;
    m_last = now;
    return true;
}

} // namespace quillmere
