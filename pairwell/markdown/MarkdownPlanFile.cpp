#include "pairwell/markdown/MarkdownPlanFile.h"

#include "pairwell/markdown/TaskPlan.h"

namespace pairwell {

MarkdownPlanFile MarkdownPlanFile::read(std::span<const std::uint8_t> contents)
{
    return MarkdownPlanFile{TaskPlan::decode(contents)};
}

std::string MarkdownPlanFile::contents() const
{
    TaskPlan::validate(markdown);
    return markdown;
}

} // namespace pairwell
