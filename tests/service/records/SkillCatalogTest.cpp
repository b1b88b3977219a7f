// The skills page's records and the quick capture's draft, decoded as the
// app reads them: required keys, optional ones, and what a bad element does.
#include "service/records/SkillCatalog.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

namespace json = pairwell::json;

template <class T> std::optional<T> read(const char *text)
{
    try {
        return json::decodeAs<T>(json::parse(text));
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

TEST(SkillCatalogRecords, RequiredAndOptionalKeys)
{
    const struct
    {
        const char *why;
        bool decodes;
        bool (*check)(const char *);
        const char *text;
    } cases[] = {
        {"a catalog, extra keys ignored", true, [](const char *t) { return read<SkillCatalog>(t).has_value(); },
         R"({"skills": [{"id": "a", "title": "A", "description": "", "extra": 1}], "more": true})"},
        {"a skill without a description fails the catalog", false,
         [](const char *t) { return read<SkillCatalog>(t).has_value(); }, R"({"skills": [{"id": "a", "title": "A"}]})"},
        {"a community skill with an empty source", true,
         [](const char *t) { return read<CommunityCatalog>(t).has_value(); },
         R"({"categories": [], "skills": [{"id": "a", "category": "c", "title": "A", "maker": "M",
             "repository": "o/n", "description": "", "source": ""}]})"},
        {"one without a source fails the whole catalog", false,
         [](const char *t) { return read<CommunityCatalog>(t).has_value(); },
         R"({"categories": [], "skills": [{"id": "a", "category": "c", "title": "A", "maker": "M",
             "repository": "o/n", "description": ""}]})"},
        {"a status entry without installed fails the status", false,
         [](const char *t) { return read<CommunitySkillStatus>(t).has_value(); },
         R"({"checked": [], "skills": [{"id": "a"}]})"},
        {"a status without checked fails", false,
         [](const char *t) { return read<CommunitySkillStatus>(t).has_value(); }, R"({"skills": []})"},
        {"a plan lacking notes fails", false, [](const char *t) { return read<CommunityInstallPlan>(t).has_value(); },
         R"({"title": "T", "command": "c", "source": "s"})"},
        {"a draft whose projectId is mistyped fails", false,
         [](const char *t) { return read<AgentDraft>(t).has_value(); },
         R"({"title": "T", "notes": "", "definitionOfDone": "", "projectId": 7})"},
        {"a draft without a definition of done fails", false,
         [](const char *t) { return read<AgentDraft>(t).has_value(); }, R"({"title": "T", "notes": ""})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.check(c.text), c.decodes) << c.why;
}

TEST(SkillCatalogRecords, EntriesKeepTheirOrderAndOptionalFields)
{
    const auto status = read<CommunitySkillStatus>(
        R"({"checked": ["~/x"], "skills": [{"id": "a", "installed": true, "via": "plugin", "location": "~/x/a"},
            {"id": "a", "installed": false, "via": null}]})");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->skills.size(), 2u);
    EXPECT_EQ(status->skills[0].via, "plugin");
    EXPECT_EQ(status->skills[1],
              (CommunitySkillStatus::Entry{.id = "a", .installed = false, .via = {}, .location = {}}));
    const CommunitySkill skill{.id = "a",
                               .category = "c",
                               .title = "A",
                               .maker = "M",
                               .repository = "o/n",
                               .description = "one",
                               .source = "https://x"};
    CommunitySkill other = skill;
    other.description = "two";
    EXPECT_NE(skill, other);
    EXPECT_EQ(json::decodeAs<CommunitySkill>(encode(skill)), skill);
}

TEST(SkillCatalogRecords, ADraftReadsItsPriorityTolerantly)
{
    const std::pair<const char *, std::optional<Priority>> cases[] = {
        {R"("High")", Priority::high}, {R"("None")", Priority::none}, {R"("Highest")", std::nullopt},
        {R"("high")", std::nullopt},   {"3", std::nullopt},           {"null", std::nullopt},
    };
    for (const auto &[priority, expected] : cases) {
        SCOPED_TRACE(priority);
        const std::string text =
            std::string(R"({"title": "T", "notes": "", "definitionOfDone": "D", "priority": )") + priority + "}";
        const auto draft = read<AgentDraft>(text.c_str());
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->priority, expected);
    }
    const auto empty = read<AgentDraft>(R"({"title": "T", "notes": "", "definitionOfDone": "", "newProjectName": ""})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->newProjectName, "") << "an empty name is the panel's to ignore";
}

} // namespace
} // namespace quillmere
