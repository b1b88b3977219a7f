#pragma once

// The one reader of the files agents keep their skills and commands in: a
// SKILL.md's (or a command's) YAML front matter, and a Gemini CLI command's
// TOML. Agents and whatever else runs as the user can write these files, so
// reading is bounded and nothing in them is ever run or followed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// At most this much of a file is read; front matter that does not close
// within it counts as none.
inline constexpr std::size_t kFrontMatterReadLimit = 64 * 1024;
// Longer values are cut (on a character boundary).
inline constexpr std::size_t kFrontMatterValueLimit = 4096;

struct FrontMatter
{
    // None when the key is absent; values are trimmed, their line breaks
    // folded into spaces.
    std::optional<std::string> name;
    std::optional<std::string> description;

    friend bool operator==(const FrontMatter &, const FrontMatter &) = default;
};

// The leading "---" block of Markdown text: top-level "key: value" pairs
// with plain, quoted, folded ">" and literal "|" values. None when the text
// has no front matter that closes.
std::optional<FrontMatter> parseFrontMatter(std::string_view text);

// A skill's title: the first top-level "# " heading after the front matter
// (the agents read only a name and a description from the front matter, so
// the title lives in the text they show). None when there is none or it is
// longer than kMarkdownTitleLimit bytes.
inline constexpr std::size_t kMarkdownTitleLimit = 200;
std::optional<std::string> markdownTitle(std::string_view text);

// The top-level "description" of a TOML command file (basic, literal and
// multi-line strings); "name" is never set.
FrontMatter parseCommandToml(std::string_view text);

// The first kFrontMatterReadLimit bytes of a regular file (symbolic links
// followed), bytes that are not UTF-8 replaced by U+FFFD. None when it
// cannot be read or is no regular file.
std::optional<std::string> readFrontMatterText(const std::filesystem::path &file);

} // namespace quillmere::workspace
