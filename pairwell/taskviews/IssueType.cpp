#include "pairwell/taskviews/IssueType.h"

#include <memory>
#include <string>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pairwell {

std::string_view symbol(IssueType type)
{
    return type == IssueType::bug ? "ladybug" : "circle.dashed";
}

IssueType inferredIssueType(std::string_view text)
{
    // ICU's own syntax: `\s` and `\b` are Unicode-aware, `(?i)` folds case and
    // `^` anchors at the start of the whole text (no multi-line option).
    static const std::unique_ptr<const icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error{};
        std::unique_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                R"((?i)(?:^\s*bug\s*[:\-]|\b(?:create|add|file|report|log|fix|new)\s+(?:(?:a|the|this|an|critical|urgent|high\s+priority)\s+)*bug\b|\bbug\s+(?:report|ticket)\b))"),
            0, error, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern)
        return IssueType::issue;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    const bool found = U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
    return found ? IssueType::bug : IssueType::issue;
}

} // namespace pairwell
