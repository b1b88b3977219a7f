#include "pairwell/taskviews/TaskDates.h"

#include "pairwell/ordering/TaskCreationOrder.h"

#include <chrono>
#include <ctime>

namespace pairwell {

std::string taskTimeLabel(std::string_view text)
{
    const auto instant = TaskCreationOrder::date(text);
    if (!instant)
        return std::string(text);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::time_point(*instant)));
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return std::string(text);
    char meridiem[16] = {};
    std::strftime(meridiem, sizeof meridiem, "%p", &local);
    // Locales without an AM/PM marker read the clock in 24 hours.
    const char *format = meridiem[0] ? "%b %-d, %Y at %-I:%M %p" : "%b %-d, %Y at %H:%M";
    char label[128] = {};
    if (std::strftime(label, sizeof label, format, &local) == 0)
        return std::string(text);
    return label;
}

} // namespace pairwell
