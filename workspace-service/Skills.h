#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// The application's own agent skill: installed like the maker's skills but
// not listed among them.
inline constexpr std::string_view kAppSkillId = "quillmere-mcp";

// A skill shipped in <resources>/skills/<id>/.
struct ShippedSkill
{
    std::string id;
    std::string title;
    std::string description;
    std::filesystem::path folder;
};

// Every id matches [a-z0-9][a-z0-9-]{0,63}; nothing else is ever made into
// a path.
bool isSkillId(std::string_view id);

// The maker's skills, by id; a folder without a readable SKILL.md whose
// front matter names it is left out.
std::vector<ShippedSkill> makerSkills(const std::filesystem::path &resources);
// One shipped skill, the application's own included; none for an id that
// names no shipped skill.
std::optional<ShippedSkill> shippedSkill(const std::filesystem::path &resources, std::string_view id);
// A shipped skill's SKILL.md as text.
std::optional<std::string> skillText(const ShippedSkill &skill);

} // namespace quillmere::workspace
