#include "pairwell/taskviews/TaskDates.h"

#include <chrono>
#include <ctime>

namespace pairwell {

std::optional<json::SystemTime> parseTaskTime(std::string_view text)
{
    if (auto time = json::parseIso8601(text))
        return time;
    // An offset written without its colon ("+0200").
    if (text.size() < 5)
        return std::nullopt;
    const std::string_view zone = text.substr(text.size() - 5);
    if (zone[0] != '+' && zone[0] != '-')
        return std::nullopt;
    std::string withColon(text.substr(0, text.size() - 2));
    withColon += ':';
    withColon += zone.substr(3);
    return json::parseIso8601(withColon);
}

std::string taskTimeLabel(std::string_view text)
{
    const auto time = parseTaskTime(text);
    if (!time)
        return std::string(text);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*time));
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
