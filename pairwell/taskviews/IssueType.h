#pragma once

#include "pairwell/json/Json.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace pairwell {

// Whether a task is ordinary work or a bug report; pickers list `kAllIssueTypes` in order.
enum class IssueType { issue, bug };

inline constexpr std::array<IssueType, 2> kAllIssueTypes{IssueType::issue, IssueType::bug};

constexpr json::EnumTable<IssueType, 2> enumTexts(json::Tag<IssueType>)
{
    return {{
        {IssueType::issue, "Issue"},
        {IssueType::bug, "Bug"},
    }};
}

// The icon's name ("circle.dashed", "ladybug"); views map it to a bundled icon.
std::string_view symbol(IssueType type);
// `bug` when a request reads like a bug report, else `issue`.
IssueType inferredIssueType(std::string_view text);

} // namespace pairwell
