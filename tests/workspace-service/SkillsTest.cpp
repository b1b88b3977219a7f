// The skills the service adds to the agents' folders, on the test's own home
// folder: the shipped skills, the installer's outcomes and what a failure
// leaves behind.
#include "service/records/AgentSetupRecords.h"
#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/FrontMatter.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/TaskDraftAnswer.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace quillmere::workspace::test {
namespace {

namespace fs = std::filesystem;
namespace json = pairwell::json;

unsigned modeOf(const fs::path &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in a folder, hidden entries included.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SkillsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // One home folder serves the whole test program.
        for (const char *folder : {".claude", ".agents"})
            fs::remove_all(homeFolder() / folder);
    }

    SkillInstallReceipt install(const std::string &agent, const std::string &id)
    {
        return json::decodeAs<SkillInstallReceipt>(ok("install_productivity_skills", {{"agent", agent}, {"id", id}}));
    }

    std::map<std::string, bool> presence(const std::string &agent)
    {
        std::map<std::string, bool> present;
        for (const auto &e :
             json::decodeAs<SkillInstallStatus>(ok("productivity_skill_status", {{"agent", agent}})).present)
            present[e.id] = e.present;
        return present;
    }

    std::vector<std::string> makerIds()
    {
        std::vector<std::string> ids;
        const Value catalog = ok("list_productivity_skills");
        for (const auto &skill : catalog["skills"])
            ids.push_back(skill["id"]);
        return ids;
    }
};

TEST_F(SkillsTest, TheShippedSkillsAreListedWithTheirTitlesAndTheAppSkillOnlyInTheStatus)
{
    const Value skills = ok("list_productivity_skills")["skills"];
    ASSERT_GE(skills.size(), 5u) << skills.dump();
    for (const auto &skill : skills) {
        SCOPED_TRACE(skill.dump());
        EXPECT_NE(skill["id"], "quillmere-mcp");
        EXPECT_FALSE(skill["title"].get<std::string>().empty());
        EXPECT_NE(skill["title"], skill["id"]) << "the title is the skill's heading";
        EXPECT_FALSE(skill["description"].get<std::string>().empty());
    }
    const auto status = json::decodeAs<SkillInstallStatus>(ok("productivity_skill_status", {{"agent", "gemini"}}));
    EXPECT_EQ(status.pathLabel, "~/.agents/skills");
    ASSERT_EQ(status.present.size(), skills.size() + 1);
    EXPECT_EQ(status.present.back().id, "quillmere-mcp");
    EXPECT_EQ(error("productivity_skill_status", {{"agent", "claude"}})["code"], "INVALID_ARGUMENT");
}

TEST_F(SkillsTest, InstallsCopyTheShippedFilesAndKeepWhatIsThere)
{
    const auto ids = makerIds();
    const fs::path folder = homeFolder() / ".claude/skills";
    const std::string first = ids.at(0);

    const auto one = install("claude-code", first);
    ASSERT_EQ(one.outcomes.size(), 1u);
    EXPECT_EQ(one.outcomes[0].status, "installed") << one.outcomes[0].message.value_or("");
    EXPECT_EQ(slurp(folder / first / "SKILL.md"), slurp(kServiceResources / "skills" / first / "SKILL.md"));
    EXPECT_EQ(modeOf(folder / first), 0755u);
    EXPECT_EQ(modeOf(folder / first / "SKILL.md"), 0644u);
    EXPECT_TRUE(presence("claude-code").at(first));
    EXPECT_FALSE(presence("codex").at(first)) << "Codex keeps its own folder";

    // A folder that is there is kept, even one the user changed.
    std::ofstream(folder / first / "SKILL.md") << "mine";
    EXPECT_EQ(install("claude-code", first).outcomes.at(0).status, "preserved");
    EXPECT_EQ(slurp(folder / first / "SKILL.md"), "mine");

    // "all" adds only the missing ones; with none missing it does nothing.
    const auto all = install("claude-code", "all");
    ASSERT_EQ(all.outcomes.size(), ids.size() - 1);
    for (std::size_t i = 0; i < all.outcomes.size(); ++i) {
        EXPECT_EQ(all.outcomes[i].id, ids[i + 1]);
        EXPECT_EQ(all.outcomes[i].status, "installed");
    }
    EXPECT_TRUE(install("claude-code", "all").outcomes.empty());
    EXPECT_FALSE(presence("claude-code").at("quillmere-mcp")) << "the app's own skill is not one of all";

    // The app's own skill is refreshed in place, so agents learn new tools.
    EXPECT_EQ(install("claude-code", "quillmere-mcp").outcomes.at(0).status, "installed");
    std::ofstream(folder / "quillmere-mcp" / "SKILL.md") << "old";
    EXPECT_EQ(install("claude-code", "quillmere-mcp").outcomes.at(0).status, "installed");
    const std::string text = slurp(folder / "quillmere-mcp" / "SKILL.md");
    EXPECT_TRUE(text.starts_with("---\nname: quillmere-mcp\n")) << text;
    EXPECT_NE(text.find("get_productivity_skill"), std::string::npos);
    for (const auto &name : namesIn(folder))
        EXPECT_NE(name.front(), '.') << "left behind: " << name;
}

TEST_F(SkillsTest, AnIdThatNamesNoShippedSkillFailsWithoutTouchingAnything)
{
    for (const char *id : {"other-skill", "../x", "/etc", "Daily-Plan", ""}) {
        SCOPED_TRACE(id);
        const auto receipt = install("codex", id);
        ASSERT_EQ(receipt.outcomes.size(), 1u);
        EXPECT_EQ(receipt.outcomes[0].status, "failed");
        EXPECT_EQ(receipt.outcomes[0].message, "Unknown skill.");
    }
    EXPECT_FALSE(fs::exists(homeFolder() / ".agents"));
    EXPECT_FALSE(fs::exists(homeFolder() / "x"));
}

TEST_F(SkillsTest, ALinkInTheSkillsFolderIsKeptAndNotFollowed)
{
    const std::string first = makerIds().at(0);
    const fs::path folder = homeFolder() / ".agents/skills";
    const fs::path elsewhere = homeFolder() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder / first);
    EXPECT_EQ(install("codex", first).outcomes.at(0).status, "preserved");
    EXPECT_TRUE(namesIn(elsewhere).empty());
    fs::remove_all(elsewhere);
}

// A shipped skill that fails half-way through its copy.
class BrokenSkillTest : public SkillsTest
{
protected:
    void configure(WorkspaceService::Options &options) override
    {
        const fs::path resources = profile.parent_path() / "resources";
        const fs::path skill = resources / "skills" / "half-copied";
        fs::create_directories(skill / "examples");
        std::ofstream(skill / "SKILL.md") << "---\nname: half-copied\ndescription: Fails.\n---\n\n# Half copied\n";
        std::ofstream(skill / "examples" / "a.md") << "fine";
        // Past what the installer copies, after the files above.
        std::ofstream(skill / "zz-large.bin") << std::string(1024 * 1024 + 1, 'x');
        options.resourceFolder = resources;
    }
};

TEST_F(BrokenSkillTest, AFailureMidCopyLeavesNoHalfCopiedSkill)
{
    const auto receipt = install("claude-code", "half-copied");
    ASSERT_EQ(receipt.outcomes.size(), 1u);
    EXPECT_EQ(receipt.outcomes[0].status, "failed");
    EXPECT_TRUE(receipt.outcomes[0].message.value_or("").starts_with("Couldn’t add “Half copied” to ~/.claude/skills"))
        << receipt.outcomes[0].message.value_or("");
    EXPECT_TRUE(namesIn(homeFolder() / ".claude/skills").empty());
}

// What a shipped skill is listed by: its front matter's name and
// description, and its first heading after the front matter as its title.
TEST(SkillFrontMatter, GivesNameDescriptionAndTitle)
{
    const struct
    {
        std::string text;
        std::optional<std::string> name, description, title;
    } cases[] = {
        {"---\nname: a\ndescription: Does a.\n---\n# A\n", "a", "Does a.", "A"},
        {"\xEF\xBB\xBF---\r\nname: a\r\nallowed-tools:\r\n  - Read\r\ndescription: \"Says \\\"hi\\\"\"\r\n---\r\n"
         "Intro\r\n## Not this\r\n#  Spaced title \r\n# Second\r\n",
         "a", "Says \"hi\"", "Spaced title"},
        {"---\nname: 'it''s'\ndescription: x # a comment\n---\n", "it's", "x", std::nullopt},
        // A heading inside the front matter is none of the body's.
        {"---\nname: a\n# Inside\n---\nbody\n", "a", std::nullopt, std::nullopt},
        {"# " + std::string(kMarkdownTitleLimit + 1, 't') + "\n# Short\n", std::nullopt, std::nullopt, "Short"},
        // A lone carriage return ends the heading's line.
        {"# Title\rbody\n", std::nullopt, std::nullopt, "Title"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto front = parseFrontMatter(c.text);
        EXPECT_EQ(front ? front->name : std::nullopt, c.name);
        EXPECT_EQ(front ? front->description : std::nullopt, c.description);
        EXPECT_EQ(markdownTitle(c.text), c.title);
    }
    // Never closed: no front matter, so its lines are body.
    EXPECT_EQ(parseFrontMatter("---\nname: a\n# A\n"), std::nullopt);
    EXPECT_EQ(markdownTitle("---\nname: a\n# A\n"), "A");
}

} // namespace
} // namespace quillmere::workspace::test

namespace quillmere::workspace::test {
namespace {

class CommunitySkillsTest : public SkillsTest
{
protected:
    void SetUp() override
    {
        SkillsTest::SetUp();
        fs::remove_all(homeFolder() / ".gemini");
        fs::remove_all(homeFolder() / ".codex");
    }
};

TEST_F(CommunitySkillsTest, EveryCatalogEntryHasItsFieldsAndAnHttpsSource)
{
    const Value catalog = ok("list_community_skills");
    std::set<std::string> categories, titles;
    for (const auto &c : catalog["categories"]) {
        categories.insert(c["id"].get<std::string>());
        titles.insert(c["title"].get<std::string>());
    }
    EXPECT_TRUE(titles.count("Design") && titles.count("Video and motion"));
    ASSERT_FALSE(catalog["skills"].empty());
    for (const auto &skill : catalog["skills"]) {
        SCOPED_TRACE(skill.dump());
        EXPECT_EQ(skill.size(), 7u);
        for (const char *key : {"id", "category", "title", "maker", "repository", "description", "source"})
            EXPECT_FALSE(skill.value(key, std::string()).empty()) << key;
        EXPECT_TRUE(categories.count(skill["category"].get<std::string>()));
        EXPECT_TRUE(skill["source"].get<std::string>().starts_with("https://"));
        const std::string repository = skill["repository"];
        EXPECT_EQ(std::count(repository.begin(), repository.end(), '/'), 1);
    }
}

TEST_F(CommunitySkillsTest, StatusLooksInTheAgentsFoldersAndClaudesPlugins)
{
    const std::string id = ok("list_community_skills")["skills"][0]["id"];
    const auto entry = [&](const char *agent) {
        const Value status = ok("community_skill_status", {{"agent", agent}});
        for (const auto &e : status["skills"])
            if (e["id"] == id)
                return e;
        return Value();
    };
    EXPECT_EQ(entry("claude-code"), (Value{{"id", id}, {"installed", false}}));
    EXPECT_EQ(ok("community_skill_status", {{"agent", "gemini"}})["checked"],
              (Value{"~/.agents/skills", "~/.gemini/skills"}));

    const auto skillAt = [&](const fs::path &folder) {
        fs::create_directories(folder / id);
        std::ofstream(folder / id / "SKILL.md") << "---\nname: x\ndescription: y\n---\n";
    };
    skillAt(homeFolder() / ".claude/plugins/cache/market/design/1.0.0/skills");
    EXPECT_EQ(entry("claude-code"), (Value{{"id", id},
                                           {"installed", true},
                                           {"via", "plugin"},
                                           {"location", "~/.claude/plugins/cache/market/design/1.0.0/skills/" + id}}));
    skillAt(homeFolder() / ".claude/skills");
    EXPECT_EQ(entry("claude-code"), (Value{{"id", id}, {"installed", true}, {"location", "~/.claude/skills/" + id}}));
    skillAt(homeFolder() / ".gemini/skills");
    EXPECT_EQ(entry("gemini"), (Value{{"id", id}, {"installed", true}, {"location", "~/.gemini/skills/" + id}}));
    EXPECT_EQ(entry("codex")["installed"], false);
}

TEST_F(CommunitySkillsTest, ThePlanNamesTheMakersInstallerForTheAgentAndScope)
{
    const Value skill = ok("list_community_skills")["skills"][0];
    const std::string id = skill["id"];
    const struct
    {
        const char *agent;
        const char *scope;
        const char *tail; // how the command ends
    } cases[] = {
        {"claude-code", "global", " -a claude-code -g -y"},
        {"claude-code", "project", " -a claude-code -y"},
        {"codex", "global", " -a codex -g -y"},
        {"gemini", "project", " -a gemini-cli -y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + c.scope);
        const Value plan = ok("community_skill_plan", {{"id", id}, {"agent", c.agent}, {"scope", c.scope}});
        EXPECT_EQ(plan["title"], skill["title"]);
        EXPECT_EQ(plan["source"], skill["source"]);
        const std::string command = plan["command"];
        EXPECT_TRUE(command.starts_with("npx --yes skills@1.7.4 add ")) << command;
        EXPECT_TRUE(command.ends_with(c.tail)) << command;
        EXPECT_NE(plan["notes"].get<std::string>().find(command), std::string::npos) << "the notes carry the command";
    }
    EXPECT_EQ(ok("community_skill_plan", {{"id", "no-such-skill"}, {"agent", "codex"}, {"scope", "global"}}), Value());
    EXPECT_EQ(error("community_skill_plan", {{"id", id}, {"agent", "codex"}, {"scope", "everywhere"}})["code"],
              "INVALID_ARGUMENT");
}

} // namespace
} // namespace quillmere::workspace::test

namespace quillmere::workspace::test {
namespace {

TEST(TaskDraftAnswer, ReadsOneObjectStrictly)
{
    const std::set<std::string> boards{"b1"};
    const struct
    {
        const char *why;
        std::string answer;
        std::optional<AgentDraft> expected;
    } cases[] = {
        {"fenced, an unknown project and a priority that is none dropped",
         "Here:\n```json\n{\"title\": \" Fix \", \"notes\": \"N\", \"definitionOfDone\": \"D\", \"projectId\": \"x\", "
         "\"priority\": \"Highest\", \"newProjectName\": \" \"}\n```",
         AgentDraft{.title = "Fix",
                    .notes = "N",
                    .definitionOfDone = "D",
                    .projectName = {},
                    .projectId = {},
                    .newProjectName = {},
                    .priority = {}}},
        {"a known project and a priority kept",
         R"({"title": "T", "notes": "", "definitionOfDone": "", "projectId": "b1", "priority": "Low"})",
         AgentDraft{.title = "T",
                    .notes = "",
                    .definitionOfDone = "",
                    .projectName = {},
                    .projectId = "b1",
                    .newProjectName = {},
                    .priority = Priority::low}},
        {"a blank title", R"({"title": " ", "notes": "", "definitionOfDone": ""})", std::nullopt},
        {"a mistyped name", R"({"title": "T", "notes": "", "definitionOfDone": "", "newProjectName": 3})", std::nullopt},
        {"a title over 500 units", R"({"title": ")" + std::string(501, 't') + R"(", "notes": "", "definitionOfDone": ""})",
         std::nullopt},
        {"no object", "Sorry.", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readTaskDraftAnswer(c.answer, boards), c.expected) << c.why;
}

} // namespace
} // namespace quillmere::workspace::test
