#pragma once

// The skills page's records: the maker's skills, the community catalog, what
// an agent already has, and the plan for handing an install to an agent;
// and the quick capture's draft. Decoded by the app, encoded by the service.

#include "pairwell/json/Json.h"
#include "service/records/WorkItem.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Reply of "list_productivity_skills".
struct SkillCatalog
{
    struct Skill
    {
        std::string id;
        std::string title;
        std::string description;
        friend bool operator==(const Skill &, const Skill &) = default;
    };
    std::vector<Skill> skills;

    friend bool operator==(const SkillCatalog &, const SkillCatalog &) = default;
};

// One skill published by its maker; equal only when all seven fields are.
struct CommunitySkill
{
    std::string id;
    std::string category; // a category's id
    std::string title;
    std::string maker;
    std::string repository; // "owner/name" on GitHub
    std::string description;
    std::string source; // a link only when it is an http or https URL

    friend bool operator==(const CommunitySkill &, const CommunitySkill &) = default;
};

// Reply of "list_community_skills".
struct CommunityCatalog
{
    struct Category
    {
        std::string id;
        std::string title;
        friend bool operator==(const Category &, const Category &) = default;
    };
    std::vector<Category> categories;
    std::vector<CommunitySkill> skills;

    friend bool operator==(const CommunityCatalog &, const CommunityCatalog &) = default;
};

// Reply of "community_skill_status".
struct CommunitySkillStatus
{
    struct Entry
    {
        std::string id;
        bool installed = false;
        std::optional<std::string> via; // "plugin" when a plugin brings it
        std::optional<std::string> location;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    std::vector<std::string> checked;
    std::vector<Entry> skills;

    friend bool operator==(const CommunitySkillStatus &, const CommunitySkillStatus &) = default;
};

// Reply of "community_skill_plan" (null for a skill the catalog lacks).
struct CommunityInstallPlan
{
    std::string title;
    std::string command;
    std::string source;
    std::string notes; // the whole instruction another agent needs

    friend bool operator==(const CommunityInstallPlan &, const CommunityInstallPlan &) = default;
};

// Reply of "native_draft_task" (null when there is no draft). A "priority"
// that is not a priority's wire text gives none and does not fail the reply.
struct AgentDraft
{
    std::string title;
    std::string notes;
    std::string definitionOfDone;
    std::optional<std::string> projectName;
    std::optional<std::string> projectId;
    std::optional<std::string> newProjectName;
    std::optional<Priority> priority;

    friend bool operator==(const AgentDraft &, const AgentDraft &) = default;
};

SkillCatalog::Skill decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                           pairwell::json::Tag<SkillCatalog::Skill>);
SkillCatalog decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<SkillCatalog>);
CommunitySkill decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                      pairwell::json::Tag<CommunitySkill>);
CommunityCatalog::Category decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                                  pairwell::json::Tag<CommunityCatalog::Category>);
CommunityCatalog decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                        pairwell::json::Tag<CommunityCatalog>);
CommunitySkillStatus::Entry decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                                   pairwell::json::Tag<CommunitySkillStatus::Entry>);
CommunitySkillStatus decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                            pairwell::json::Tag<CommunitySkillStatus>);
CommunityInstallPlan decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                            pairwell::json::Tag<CommunityInstallPlan>);
AgentDraft decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<AgentDraft>);

pairwell::json::Value encode(const SkillCatalog &catalog);
pairwell::json::Value encode(const CommunitySkill &skill);
pairwell::json::Value encode(const CommunityCatalog &catalog);
pairwell::json::Value encode(const CommunitySkillStatus &status);
pairwell::json::Value encode(const CommunityInstallPlan &plan);
pairwell::json::Value encode(const AgentDraft &draft);

} // namespace quillmere
