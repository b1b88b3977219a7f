#include "pairwell/taskviews/IssueType.h"

#include <regex>
#include <string>

namespace pairwell {

std::string_view symbol(IssueType type)
{
    return type == IssueType::bug ? "ladybug" : "circle.dashed";
}

IssueType inferredIssueType(std::string_view text)
{
    // ECMAScript has no inline (?i); the flag does the same. `^` anchors at the
    // start of the whole text because multiline is off.
    static const std::regex pattern(
        R"((?:^\s*bug\s*[:\-]|\b(?:create|add|file|report|log|fix|new)\s+(?:(?:a|the|this|an|critical|urgent|high\s+priority)\s+)*bug\b|\bbug\s+(?:report|ticket)\b))",
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return std::regex_search(text.begin(), text.end(), pattern) ? IssueType::bug : IssueType::issue;
}

} // namespace pairwell
