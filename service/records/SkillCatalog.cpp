#include "service/records/SkillCatalog.h"

namespace quillmere {

using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
using pairwell::json::Value;

SkillCatalog::Skill decode(const Value &v, const Path &p, Tag<SkillCatalog::Skill>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .title = o.required<std::string>("title"),
            .description = o.required<std::string>("description")};
}

SkillCatalog decode(const Value &v, const Path &p, Tag<SkillCatalog>)
{
    const Object o(v, p);
    return {.skills = o.required<std::vector<SkillCatalog::Skill>>("skills")};
}

CommunitySkill decode(const Value &v, const Path &p, Tag<CommunitySkill>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .category = o.required<std::string>("category"),
            .title = o.required<std::string>("title"),
            .maker = o.required<std::string>("maker"),
            .repository = o.required<std::string>("repository"),
            .description = o.required<std::string>("description"),
            .source = o.required<std::string>("source")};
}

CommunityCatalog::Category decode(const Value &v, const Path &p, Tag<CommunityCatalog::Category>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"), .title = o.required<std::string>("title")};
}

CommunityCatalog decode(const Value &v, const Path &p, Tag<CommunityCatalog>)
{
    const Object o(v, p);
    return {.categories = o.required<std::vector<CommunityCatalog::Category>>("categories"),
            .skills = o.required<std::vector<CommunitySkill>>("skills")};
}

CommunitySkillStatus::Entry decode(const Value &v, const Path &p, Tag<CommunitySkillStatus::Entry>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .installed = o.required<bool>("installed"),
            .via = o.optional<std::string>("via"),
            .location = o.optional<std::string>("location")};
}

CommunitySkillStatus decode(const Value &v, const Path &p, Tag<CommunitySkillStatus>)
{
    const Object o(v, p);
    return {.checked = o.required<std::vector<std::string>>("checked"),
            .skills = o.required<std::vector<CommunitySkillStatus::Entry>>("skills")};
}

CommunityInstallPlan decode(const Value &v, const Path &p, Tag<CommunityInstallPlan>)
{
    const Object o(v, p);
    return {.title = o.required<std::string>("title"),
            .command = o.required<std::string>("command"),
            .source = o.required<std::string>("source"),
            .notes = o.required<std::string>("notes")};
}

AgentDraft decode(const Value &v, const Path &p, Tag<AgentDraft>)
{
    const Object o(v, p);
    std::optional<Priority> priority;
    if (const Value *raw = o.find("priority"); raw && raw->is_string())
        priority = pairwell::json::valueOf<Priority>(raw->get<std::string>());
    return {.title = o.required<std::string>("title"),
            .notes = o.required<std::string>("notes"),
            .definitionOfDone = o.required<std::string>("definitionOfDone"),
            .projectName = o.optional<std::string>("projectName"),
            .projectId = o.optional<std::string>("projectId"),
            .newProjectName = o.optional<std::string>("newProjectName"),
            .priority = priority};
}

Value encode(const SkillCatalog &catalog)
{
    Value skills = Value::array();
    for (const auto &s : catalog.skills)
        skills.push_back(Value{{"id", s.id}, {"title", s.title}, {"description", s.description}});
    return Value{{"skills", std::move(skills)}};
}

Value encode(const CommunitySkill &s)
{
    return Value{{"id", s.id},        {"category", s.category},     {"title", s.title},
                 {"maker", s.maker},  {"repository", s.repository}, {"description", s.description},
                 {"source", s.source}};
}

Value encode(const CommunityCatalog &catalog)
{
    Value categories = Value::array();
    for (const auto &c : catalog.categories)
        categories.push_back(Value{{"id", c.id}, {"title", c.title}});
    Value skills = Value::array();
    for (const auto &s : catalog.skills)
        skills.push_back(encode(s));
    return Value{{"categories", std::move(categories)}, {"skills", std::move(skills)}};
}

Value encode(const CommunitySkillStatus &status)
{
    Value skills = Value::array();
    for (const auto &e : status.skills) {
        Value entry{{"id", e.id}, {"installed", e.installed}};
        if (e.via)
            entry["via"] = *e.via;
        if (e.location)
            entry["location"] = *e.location;
        skills.push_back(std::move(entry));
    }
    return Value{{"checked", status.checked}, {"skills", std::move(skills)}};
}

Value encode(const CommunityInstallPlan &plan)
{
    return Value{{"title", plan.title}, {"command", plan.command}, {"source", plan.source}, {"notes", plan.notes}};
}

Value encode(const AgentDraft &draft)
{
    Value v{{"title", draft.title}, {"notes", draft.notes}, {"definitionOfDone", draft.definitionOfDone}};
    if (draft.projectName)
        v["projectName"] = *draft.projectName;
    if (draft.projectId)
        v["projectId"] = *draft.projectId;
    if (draft.newProjectName)
        v["newProjectName"] = *draft.newProjectName;
    if (draft.priority)
        v["priority"] = pairwell::json::textOf(*draft.priority);
    return v;
}

} // namespace quillmere
