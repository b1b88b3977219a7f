#pragma once

// The status and priority vocabulary of a task on the phone, shared with the
// task history records: the wire texts equal the workspace's own.

#include "pairwell/json/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace pairwell {

enum class PhoneTaskStatus { todo, sent, working, done };

inline constexpr std::array<PhoneTaskStatus, 4> kAllPhoneTaskStatuses{PhoneTaskStatus::todo, PhoneTaskStatus::sent,
                                                                      PhoneTaskStatus::working, PhoneTaskStatus::done};

constexpr json::EnumTable<PhoneTaskStatus, 4> enumTexts(json::Tag<PhoneTaskStatus>)
{
    return {{
        {PhoneTaskStatus::todo, "To do"},
        {PhoneTaskStatus::sent, "Sent to agent"},
        {PhoneTaskStatus::working, "In progress"},
        {PhoneTaskStatus::done, "Done"},
    }};
}

enum class PhoneTaskPriority { urgent, high, medium, low, none };

inline constexpr std::array<PhoneTaskPriority, 5> kAllPhoneTaskPriorities{
    PhoneTaskPriority::urgent, PhoneTaskPriority::high, PhoneTaskPriority::medium, PhoneTaskPriority::low,
    PhoneTaskPriority::none};

constexpr json::EnumTable<PhoneTaskPriority, 5> enumTexts(json::Tag<PhoneTaskPriority>)
{
    return {{
        {PhoneTaskPriority::urgent, "Urgent"},
        {PhoneTaskPriority::high, "High"},
        {PhoneTaskPriority::medium, "Medium"},
        {PhoneTaskPriority::low, "Low"},
        {PhoneTaskPriority::none, "None"},
    }};
}

// The display text: "No priority" for `none`, otherwise the wire text.
std::string_view title(PhoneTaskPriority priority);
// 0 for `urgent` to 4 for `none`; lower is more urgent.
inline int rank(PhoneTaskPriority priority)
{
    return static_cast<int>(priority);
}

} // namespace pairwell
