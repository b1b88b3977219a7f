#pragma once

// The skills page's records: the maker's skills, the community catalog, what
// an agent already has, and the plan for handing an install to an agent;
// and the quick capture's draft. Decoded by the app, encoded by the service.

#include "pairwell/json/Fields.h"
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

constexpr auto fieldsOf(json::Tag<SkillCatalog::Skill>)
{
    using T = SkillCatalog::Skill;
    return std::tuple{json::field("id", &T::id), json::field("title", &T::title),
                      json::field("description", &T::description)};
}

constexpr auto fieldsOf(json::Tag<SkillCatalog>)
{
    return std::tuple{json::field("skills", &SkillCatalog::skills)};
}

constexpr auto fieldsOf(json::Tag<CommunitySkill>)
{
    using json::field;
    using T = CommunitySkill;
    return std::tuple{
        field("id", &T::id),        field("category", &T::category),     field("title", &T::title),
        field("maker", &T::maker),  field("repository", &T::repository), field("description", &T::description),
        field("source", &T::source)};
}

constexpr auto fieldsOf(json::Tag<CommunityCatalog::Category>)
{
    using T = CommunityCatalog::Category;
    return std::tuple{json::field("id", &T::id), json::field("title", &T::title)};
}

constexpr auto fieldsOf(json::Tag<CommunityCatalog>)
{
    using T = CommunityCatalog;
    return std::tuple{json::field("categories", &T::categories), json::field("skills", &T::skills)};
}

constexpr auto fieldsOf(json::Tag<CommunitySkillStatus::Entry>)
{
    using json::field;
    using T = CommunitySkillStatus::Entry;
    return std::tuple{field("id", &T::id), field("installed", &T::installed), field("via", &T::via),
                      field("location", &T::location)};
}

constexpr auto fieldsOf(json::Tag<CommunitySkillStatus>)
{
    using T = CommunitySkillStatus;
    return std::tuple{json::field("checked", &T::checked), json::field("skills", &T::skills)};
}

constexpr auto fieldsOf(json::Tag<CommunityInstallPlan>)
{
    using json::field;
    using T = CommunityInstallPlan;
    return std::tuple{field("title", &T::title), field("command", &T::command), field("source", &T::source),
                      field("notes", &T::notes)};
}

constexpr auto fieldsOf(json::Tag<AgentDraft>)
{
    using json::field;
    using T = AgentDraft;
    return std::tuple{field("title", &T::title),
                      field("notes", &T::notes),
                      field("definitionOfDone", &T::definitionOfDone),
                      field("projectName", &T::projectName),
                      field("projectId", &T::projectId),
                      field("newProjectName", &T::newProjectName),
                      field("priority", &T::priority, json::lenient)};
}

// Each read through its fields and written the same way.
json::Value encode(const SkillCatalog &catalog);
json::Value encode(const CommunitySkill &skill);
json::Value encode(const CommunityCatalog &catalog);
json::Value encode(const CommunitySkillStatus &status);
json::Value encode(const CommunityInstallPlan &plan);
json::Value encode(const AgentDraft &draft);

} // namespace quillmere
