#pragma once

// Where each agent keeps its skills and commands, under the user's home
// folder and under a project's folder: one table for the actions the
// composer lists, the skills the settings install and the dashboard's skills.

#include "service/records/Agent.h"

#include <array>
#include <string_view>

namespace quillmere::workspace {

struct SkillAgent
{
    Agent agent;
    // The user's skills folder under the home folder: where Quillmere's own
    // skill is installed.
    std::string_view folder;
    // Folders of <name>/SKILL.md, under the home folder and under the task's
    // folder, in the order the agent reads them (empty entries unused).
    std::array<std::string_view, 2> skillFolders;
    // What calls a skill: the prefix put before its name.
    std::string_view skillPrefix;
    // The user's command files under the home folder, and the project's
    // under the task's folder (empty: none there).
    std::string_view userCommandFolder;
    std::string_view projectCommandFolder;
    std::string_view commandPrefix;
    std::string_view commandExtension; // ".md" or ".toml"
    // Commands in subfolders: none (top level only), named by their file
    // alone, or named by the subfolders joined with ":" before their name.
    enum class Nesting { none, flat, namespaced };
    Nesting commandNesting;
};

inline constexpr std::array<SkillAgent, 3> kSkillAgents{{
    {.agent = Agent::claude,
     .folder = ".claude/skills",
     .skillFolders = {".claude/skills", ""},
     .skillPrefix = "/",
     .userCommandFolder = ".claude/commands",
     .projectCommandFolder = ".claude/commands",
     .commandPrefix = "/",
     .commandExtension = ".md",
     .commandNesting = SkillAgent::Nesting::flat},
    {.agent = Agent::codex,
     .folder = ".agents/skills",
     .skillFolders = {".agents/skills", ""},
     .skillPrefix = "$",
     .userCommandFolder = ".codex/prompts",
     .projectCommandFolder = "",
     .commandPrefix = "/prompts:",
     .commandExtension = ".md",
     .commandNesting = SkillAgent::Nesting::none},
    {.agent = Agent::gemini,
     .folder = ".agents/skills",
     .skillFolders = {".gemini/skills", ".agents/skills"},
     .skillPrefix = "",
     .userCommandFolder = ".gemini/commands",
     .projectCommandFolder = ".gemini/commands",
     .commandPrefix = "/",
     .commandExtension = ".toml",
     .commandNesting = SkillAgent::Nesting::namespaced},
}};

inline const SkillAgent &skillAgentOf(Agent agent)
{
    for (const auto &a : kSkillAgents)
        if (a.agent == agent)
            return a;
    return kSkillAgents[0];
}

} // namespace quillmere::workspace
