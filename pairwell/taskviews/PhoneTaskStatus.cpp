#include "pairwell/taskviews/PhoneTaskStatus.h"

#include <string>

namespace pairwell {

namespace {
template <class E, std::size_t N>
std::optional<E> fromText(std::string_view text, const std::array<std::pair<E, std::string_view>, N> &texts)
{
    for (const auto &[value, raw] : texts)
        if (raw == text)
            return value;
    return std::nullopt;
}
} // namespace

std::string_view rawValue(PhoneTaskStatus status)
{
    return json::enumText(status, kPhoneTaskStatusTexts);
}

std::optional<PhoneTaskStatus> phoneTaskStatusFromRawValue(std::string_view text)
{
    return fromText(text, kPhoneTaskStatusTexts);
}

std::string_view rawValue(PhoneTaskPriority priority)
{
    return json::enumText(priority, kPhoneTaskPriorityTexts);
}

std::optional<PhoneTaskPriority> phoneTaskPriorityFromRawValue(std::string_view text)
{
    return fromText(text, kPhoneTaskPriorityTexts);
}

std::string_view title(PhoneTaskPriority priority)
{
    return priority == PhoneTaskPriority::none ? "No priority" : rawValue(priority);
}

PhoneTaskStatus decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTaskStatus>)
{
    return json::decodeEnum(v, p, kPhoneTaskStatusTexts);
}

json::Value encode(PhoneTaskStatus status)
{
    return std::string(rawValue(status));
}

PhoneTaskPriority decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTaskPriority>)
{
    return json::decodeEnum(v, p, kPhoneTaskPriorityTexts);
}

json::Value encode(PhoneTaskPriority priority)
{
    return std::string(rawValue(priority));
}

} // namespace pairwell
