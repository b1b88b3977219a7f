#include "ui/settings/logic/AgentSkillState.h"

#include "tests/ui/settings/SettingsHarness.h"

namespace quillmere::settings {
namespace {

using namespace test;

json::Value status(const std::string &label, json::Value present)
{
    return data({{"pathLabel", label}, {"present", std::move(present)}});
}

json::Value installed(bool present)
{
    return json::Value::array(
        {{{"id", "other-skill"}, {"present", true}}, {{"id", "quillmere-mcp"}, {"present", present}}});
}

class AgentSkillStateTest : public ::testing::Test
{
protected:
    void SetUp() override { h.start(); }

    ModelHarness h;
    platform::FakeFileRevealer revealer;
    AgentSkillState state{h.model(), &revealer};
};

TEST_F(AgentSkillStateTest, RefreshAsksEachAgentInTurnAndDropsThoseWithoutAnAnswer)
{
    const auto running = state.refresh();
    (void)running;
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("productivity_skill_status") == 1; }));
    const std::size_t sent = h.requests("productivity_skill_status").size();
    h.reply("productivity_skill_status", status("~/.claude/skills", installed(true)));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("productivity_skill_status") == 1; }));
    EXPECT_EQ(h.requests("productivity_skill_status").size(), sent + 1) << "one request at a time";
    EXPECT_EQ(h.lastRequest("productivity_skill_status").at("input"), (json::Value{{"agent", "codex"}}));
    EXPECT_TRUE(state.rows().empty()) << "rows change only at the end";
    h.reply("productivity_skill_status", data(nullptr));
    h.reply("productivity_skill_status",
            status("~/.agents/skills", json::Value::array({{{"id", "other-skill"}, {"present", true}}})));
    ASSERT_TRUE(waitUntil([&] { return !state.rows().empty(); }));

    EXPECT_EQ(state.rows(), (std::vector<SkillRow>{
                                {.id = "claude-code",
                                 .title = "Claude Code",
                                 .brand = Agent::claude,
                                 .present = true,
                                 .path = "~/.claude/skills/quillmere-mcp"},
                                {.id = "gemini",
                                 .title = "Gemini CLI",
                                 .brand = Agent::gemini,
                                 .present = false,
                                 .path = "~/.agents/skills/quillmere-mcp"},
                            }));
}

TEST(AgentSkillRows, PathLabelsNameTheSharedFolder)
{
    const struct
    {
        const char *id;
        const char *label;
    } cases[] = {
        {"claude-code", "~/s/quillmere-mcp"},
        {"codex", "~/s/quillmere-mcp \u00B7 shared with Gemini CLI"},
        {"gemini", "~/s/quillmere-mcp \u00B7 shared with Codex"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathLabel(SkillRow{
                      .id = c.id, .title = {}, .brand = Agent::claude, .present = true, .path = "~/s/quillmere-mcp"}),
                  c.label);
}

TEST(AgentSkillRows, TheRevealedFolderIsTheFirstInstalledOneUnderHome)
{
    const auto row = [](const char *id, bool present, const char *path) {
        return SkillRow{.id = id, .title = {}, .brand = Agent::codex, .present = present, .path = path};
    };
    const QString home = QStringLiteral("/home/me");
    const struct
    {
        std::vector<SkillRow> rows;
        const char *expected;
        const char *why;
    } cases[] = {
        {{}, "/home/me/.claude/skills", "no rows at all"},
        {{row("claude-code", false, "~/.claude/skills/quillmere-mcp")}, "/home/me/.claude/skills", "none installed"},
        {{row("claude-code", false, "~/.claude/skills/quillmere-mcp"),
          row("codex", true, "~/.agents/skills/quillmere-mcp")},
         "/home/me/.agents/skills/quillmere-mcp",
         "the first installed row"},
        {{row("codex", true, "/srv/skills~old/quillmere-mcp")},
         "/srv/skills~old/quillmere-mcp",
         "a tilde inside a name stays"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(revealPath(c.rows, home), QString::fromUtf8(c.expected));
    }
}

TEST_F(AgentSkillStateTest, InstallOutcomesAndTheRefreshAfterEachInstall)
{
    h.handlers["productivity_skill_status"] = [](const json::Value &) {
        return status("~/.claude/skills", installed(false));
    };
    const struct
    {
        json::Value reply;
        std::optional<std::string> failure;
        bool installed;
    } cases[] = {
        {data({{"outcomes", json::Value::array()}}), std::nullopt, true},
        {data({{"outcomes",
                {{{"id", "quillmere-mcp"}, {"status", "updated"}}, {{"id", "quillmere-mcp"}, {"status", "failed"}}}}}),
         AgentSkillState::kInstallFailed, false},
        {data({{"outcomes", {{{"id", "quillmere-mcp"}, {"status", "failed"}, {"message", ""}}}}}),
         AgentSkillState::kInstallFailed, false},
        {data({{"outcomes", {{{"id", "quillmere-mcp"}, {"status", "failed"}, {"message", "Folder is read-only."}}}}}),
         "Folder is read-only.", false},
        {failure("NO_AGENT", "Codex is not installed."), "Codex is not installed.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(json::write(c.reply));
        AgentSkillState fresh(h.model(), &revealer);
        const std::size_t reads = h.requests("productivity_skill_status").size();
        h.handlers.erase("install_productivity_skills");
        const auto task = fresh.install("codex");
        (void)task;
        EXPECT_EQ(fresh.busy(), "codex");
        run(fresh.install("gemini")); // ignored while one runs
        h.reply("install_productivity_skills", c.reply);
        ASSERT_TRUE(waitUntil([&] { return !fresh.busy(); }));
        EXPECT_EQ(h.lastRequest("install_productivity_skills").at("input"),
                  (json::Value{{"agent", "codex"}, {"id", "quillmere-mcp"}}));
        EXPECT_EQ(h.requests("install_productivity_skills").size(), static_cast<std::size_t>(&c - cases + 1));
        EXPECT_EQ(h.requests("productivity_skill_status").size(), reads + 3) << "read again before the spinner goes";
        EXPECT_EQ(fresh.installedThisSession(), c.installed);
        const auto failure = fresh.failures().find("codex");
        EXPECT_EQ(failure == fresh.failures().end() ? std::nullopt : std::optional(failure->second), c.failure);
    }
}

} // namespace
} // namespace quillmere::settings
