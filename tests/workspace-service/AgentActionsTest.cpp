#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/FrontMatter.h"

#include <fstream>

namespace quillmere::workspace::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(FrontMatter, ReadsNameAndDescription)
{
    const struct
    {
        const char *why;
        std::string text;
        std::optional<FrontMatter> expected;
    } cases[] = {
        {"plain", "---\nname: lint\ndescription: Runs the linter # checked\n---\nBody", FrontMatter{"lint", "Runs the linter"}},
        {"quoted, CRLF, BOM", "\xEF\xBB\xBF---\r\nname: \"a\\u00e9\"\r\ndescription: 'it''s'\r\n---\r\n",
         FrontMatter{"a\xC3\xA9", "it's"}},
        {"folded block and continuation",
         "---\ndescription: >\n  one\n  two\nname: x\n  y\n---\n", FrontMatter{"x y", "one two"}},
        {"other keys only", "---\nallowed-tools: Bash\n---\n", FrontMatter{}},
        {"never closed", "---\nname: a\n", std::nullopt},
        {"no front matter", "# Title\nname: a\n", std::nullopt},
        {"an unclosed quote takes the rest", "---\ndescription: \"open\nmore\n---\n", FrontMatter{std::nullopt, "open more"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parseFrontMatter(c.text), c.expected);
    }
    const std::string longValue = "---\ndescription: " + std::string(kFrontMatterValueLimit + 100, 'a') + "\n---\n";
    EXPECT_EQ(parseFrontMatter(longValue)->description->size(), kFrontMatterValueLimit);
}

TEST(FrontMatter, ReadsACommandsTomlDescription)
{
    EXPECT_EQ(parseCommandToml("prompt = \"\"\"\ndescription = \"no\"\n\"\"\"\ndescription = \"Commits \\\"all\\\"\"\n")
                  .description,
              "Commits \"all\"");
    EXPECT_EQ(parseCommandToml("description = '''\nTwo\nlines'''").description, "Two lines");
    EXPECT_EQ(parseCommandToml("[table]\ndescription = \"not the command's\"").description, std::nullopt);
}

class AgentActionsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_savedHome = std::getenv("HOME");
        home = profile.parent_path() / "home";
        project = profile.parent_path() / "project";
        fs::create_directories(home);
        fs::create_directories(project);
        ::setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override
    {
        ::setenv("HOME", m_savedHome.c_str(), 1);
        ServiceTest::TearDown();
    }

    // "kind invocation: description" per action, in the reply's order.
    std::vector<std::string> actions(const std::string &taskId, const char *agent)
    {
        std::vector<std::string> out;
        const Value reply = ok("native_agent_actions", {{"taskId", taskId}, {"agent", agent}});
        for (const auto &a : reply["actions"])
            out.push_back(a["kind"].get<std::string>() + " " + a["invocation"].get<std::string>() + ": "
                          + a["description"].get<std::string>());
        return out;
    }

    fs::path home, project;

private:
    std::string m_savedHome;
};

TEST_F(AgentActionsTest, ListsEachAgentsSkillsAndCommandsProjectFirst)
{
    const Value b = ok("create_board", {{"name", "Site"}})["board"];
    const std::string boardId = b["id"];
    ok("set_project_folder", {{"id", boardId}, {"expectedRevision", b["revision"]}, {"workingFolder", project.string()}});
    const std::string taskId = task(boardId, "Fix")["id"];

    // Nothing anywhere: an empty list, never null.
    EXPECT_EQ(ok("native_agent_actions", {{"taskId", taskId}, {"agent", "codex"}}), Value({{"actions", Value::array()}}));

    const auto skill = [](const std::string &name, const std::string &description) {
        return "---\nname: " + name + "\ndescription: " + description + "\n---\nDo it.\n";
    };
    writeFile(home / ".claude/skills/review/SKILL.md", skill("review", "User review"));
    writeFile(project / ".claude/skills/review/SKILL.md", skill("review", "Project review"));
    writeFile(project / ".claude/skills/Bad/SKILL.md", "no front matter");
    writeFile(home / ".claude/skills/huge/SKILL.md",
              "---\nname: huge\ndescription: " + std::string(kFrontMatterReadLimit, 'x') + "\n---\n");
    writeFile(home / ".claude/skills/big-body/SKILL.md", skill("big-body", "Long") + std::string(200'000, 'y'));
    writeFile(home / ".claude/skills/renamed/SKILL.md", skill("has space", "Folder name wins"));
    writeFile(home / ".claude/commands/deploy.md", "---\ndescription: Ships it\n---\nShip.");
    writeFile(project / ".claude/commands/web/build.md", "Builds.");
    writeFile(home / ".agents/skills/tests/SKILL.md", skill("tests", "Writes tests"));
    writeFile(home / ".codex/prompts/draft.md", "---\ndescription: Drafts\nargument-hint: TEXT\n---\n");
    writeFile(home / ".codex/prompts/nested/skip.md", "ignored");
    writeFile(home / ".codex/prompts/notes.txt", "ignored");
    writeFile(project / ".gemini/skills/audit/SKILL.md", skill("audit", "Audits"));
    writeFile(home / ".gemini/commands/git/commit.toml", "description = \"Commits\"\nprompt = \"\"\"Commit.\"\"\"\n");
    writeFile(project / ".gemini/commands/plan.toml", "prompt = \"Plan.\"\n");

    const struct
    {
        const char *agent;
        std::vector<std::string> expected;
    } cases[] = {
        {"claude-code",
         {"command /build: ", "command /deploy: Ships it", "skill /big-body: Long", "skill /renamed: Folder name wins",
          "skill /review: Project review"}},
        {"codex", {"command /prompts:draft: Drafts", "skill $tests: Writes tests"}},
        {"gemini", {"command /git:commit: Commits", "command /plan: ", "skill audit: Audits", "skill tests: Writes tests"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.agent);
        EXPECT_EQ(actions(taskId, c.agent), c.expected);
    }
    EXPECT_EQ(error("native_agent_actions", {{"taskId", taskId}, {"agent", "claude"}})["code"], "INVALID_ARGUMENT");
    EXPECT_TRUE(ok("native_agent_options")["supportsAgentActions"].get<bool>());
}

} // namespace
} // namespace quillmere::workspace::test
