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

inline constexpr std::array<std::pair<IssueType, std::string_view>, 2> kIssueTypeTexts{{
    {IssueType::issue, "Issue"},
    {IssueType::bug, "Bug"},
}};

// The wire form, also the display text ("Bug").
std::string_view rawValue(IssueType type);
std::optional<IssueType> issueTypeFromRawValue(std::string_view text);
// The icon's name ("circle.dashed", "ladybug"); views map it to a bundled icon.
std::string_view symbol(IssueType type);
// `bug` when a request reads like a bug report, else `issue`.
IssueType inferredIssueType(std::string_view text);

IssueType decode(const json::Value &v, const json::Path &p, json::Tag<IssueType>);
json::Value encode(IssueType type);

} // namespace pairwell
