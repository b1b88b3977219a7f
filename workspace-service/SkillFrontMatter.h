#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// The front matter of a SKILL.md: the block between a first line "---" and
// the next line "---", read as "key: value" lines. Only single-line values
// are read (plain, or in single or double quotes); other keys, comments and
// nested lines are skipped.
struct SkillFrontMatter
{
    std::string name;
    std::string description;
    // Where the text after the front matter begins.
    std::size_t bodyOffset = 0;
};

inline constexpr std::size_t kMaxSkillFile = 256 * 1024;
inline constexpr std::size_t kMaxFrontMatterValue = 2048;

// None when the text has no closed front matter, is longer than
// kMaxSkillFile, is not UTF-8, lacks a name or a description, or holds a
// value longer than kMaxFrontMatterValue bytes.
std::optional<SkillFrontMatter> readSkillFrontMatter(std::string_view text);

} // namespace quillmere::workspace
