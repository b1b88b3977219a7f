#pragma once

// The file through which a plan is imported from and exported to Markdown.
// Reading and writing apply the plan's own limits, so every file written
// reads back.

#include <cstdint>
#include <span>
#include <string>

namespace pairwell {

struct MarkdownPlanFile
{
    std::string markdown;

    // Throws TaskPlan::PlanError (invalidDocument) as `TaskPlan::decode` does.
    static MarkdownPlanFile read(std::span<const std::uint8_t> contents);
    // UTF-8 without a byte-order mark or an added line feed. Throws
    // invalidDocument over 100,000 UTF-16 units or with a NUL.
    std::string contents() const;

    friend bool operator==(const MarkdownPlanFile &, const MarkdownPlanFile &) = default;
};

} // namespace pairwell
