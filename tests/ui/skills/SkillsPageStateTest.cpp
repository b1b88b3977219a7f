// The Skills page's service work over the model's fake service: the load of
// four replies, its cancellation by a new agent, the rescans that follow the
// install tasks and the maker's installs.
#include "ui/skills/logic/SkillsPageState.h"

#include "tests/model/ModelHarness.h"

#include <memory>

namespace quillmere::skills {
namespace {

using namespace test;

json::Value communityJson()
{
    return {{"categories", json::Value::array({{{"id", "design"}, {"title", "Design"}}})},
            {"skills", json::Value::array({{{"id", "pdf"},
                                            {"category", "design"},
                                            {"title", "PDF"},
                                            {"maker", "Maker"},
                                            {"repository", "maker/pdf"},
                                            {"description", "Reads PDFs."},
                                            {"source", "https://example.com/pdf"}}})}};
}

json::Value catalogJson()
{
    return {{"skills", json::Value::array({{{"id", "plan"}, {"title", "Plan"}, {"description", "Plans."}},
                                           {{"id", "review"}, {"title", "Review"}, {"description", "Reviews."}}})}};
}

json::Value foundJson(bool installed)
{
    return {{"checked", json::Value::array({"~/.claude/skills"})},
            {"skills", json::Value::array({{{"id", "pdf"}, {"installed", installed}}})}};
}

json::Value statusJson(const std::string &label, bool planPresent)
{
    return {{"pathLabel", label},
            {"present", json::Value::array({{{"id", "plan"}, {"present", planPresent}},
                                            {{"id", "review"}, {"present", false}}})}};
}

const char *const kLoad[] = {"list_community_skills", "list_productivity_skills", "community_skill_status",
                             "productivity_skill_status"};

class SkillsPageStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
    }
    void answerLoads(bool foundInstalled = false)
    {
        h.handlers["list_community_skills"] = [](const json::Value &) { return data(communityJson()); };
        h.handlers["list_productivity_skills"] = [](const json::Value &) { return data(catalogJson()); };
        h.handlers["community_skill_status"] = [foundInstalled](const json::Value &) {
            return data(foundJson(foundInstalled));
        };
        h.handlers["productivity_skill_status"] = [](const json::Value &input) {
            return data(statusJson("~/" + input.at("agent").get<std::string>(), false));
        };
    }
    void snapshotWith(std::vector<WorkItem> tasks)
    {
        h.snapshot.tasks = std::move(tasks);
        h.event({{"event", "changed"}});
        h.runRefresh();
    }
    bool allFourWaiting() const
    {
        for (const char *name : kLoad)
            if (h.unanswered(name) != 1)
                return false;
        return true;
    }

    ModelHarness h;
};

WorkItem installTask(std::string id, std::string title, WorkStatus status)
{
    WorkItem t = test::task(std::move(id), "A", status);
    t.title = std::move(title);
    return t;
}

TEST_F(SkillsPageStateTest, TheLoadSendsAllFourAtOnceAndAppliesThemInOneStep)
{
    SkillsPageState state(h.model());
    int changes = 0;
    QObject::connect(&state, &SkillsPageState::changed, [&] { ++changes; });
    // Nothing was answered yet, and all four are out.
    ASSERT_TRUE(waitUntil([&] { return allFourWaiting(); }));
    EXPECT_EQ(h.lastRequest("community_skill_status").at("input"), (json::Value{{"agent", "claude-code"}}));
    EXPECT_EQ(h.lastRequest("productivity_skill_status").at("input"), (json::Value{{"agent", "claude-code"}}));

    // Answered last to first: nothing shows until the first in order arrives.
    h.reply("productivity_skill_status", data(statusJson("~/.claude/skills", true)));
    h.reply("community_skill_status", data(foundJson(true)));
    h.reply("list_productivity_skills", data(catalogJson()));
    h.settle();
    EXPECT_FALSE(state.status());
    EXPECT_FALSE(state.catalog());
    EXPECT_EQ(changes, 0);
    h.reply("list_community_skills", data(communityJson()));
    ASSERT_TRUE(waitUntil([&] { return state.community().has_value(); }));
    EXPECT_EQ(changes, 1) << "applied together";
    ASSERT_TRUE(state.catalog() && state.found() && state.status());
    EXPECT_EQ(state.status()->pathLabel, "~/.claude/skills");
    EXPECT_TRUE(state.found()->skills.at(0).installed);
    EXPECT_FALSE(state.error());
}

TEST_F(SkillsPageStateTest, AnAgentChangeDropsTheLoadInFlight)
{
    SkillsPageState state(h.model());
    ASSERT_TRUE(waitUntil([&] { return allFourWaiting(); }));
    state.setAgent("codex");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("community_skill_status") == 2; }));
    EXPECT_EQ(h.lastRequest("community_skill_status").at("input"), (json::Value{{"agent", "codex"}}));

    // The first load's replies, released out of order, one of them a failure.
    h.reply("community_skill_status", data(foundJson(true)));
    h.reply("productivity_skill_status", data(statusJson("~/.claude/skills", true)));
    h.reply("list_productivity_skills", data(catalogJson()));
    h.reply("list_community_skills", failure("INTERNAL", "The first load failed."));
    h.settle();
    EXPECT_FALSE(state.community());
    EXPECT_FALSE(state.found());
    EXPECT_FALSE(state.error()) << "a dropped load shows no error";

    h.reply("list_community_skills", data(communityJson()));
    h.reply("list_productivity_skills", data(catalogJson()));
    h.reply("community_skill_status", data(foundJson(false)));
    h.reply("productivity_skill_status", data(statusJson("~/.agents/skills", false)));
    ASSERT_TRUE(waitUntil([&] { return state.status().has_value(); }));
    EXPECT_EQ(state.status()->pathLabel, "~/.agents/skills");
    EXPECT_FALSE(state.found()->skills.at(0).installed);
    EXPECT_TRUE(state.community());
}

TEST_F(SkillsPageStateTest, TheFirstFailureDropsEveryReplyOfTheLoad)
{
    answerLoads();
    SkillsPageState state(h.model());
    ASSERT_TRUE(waitUntil([&] { return state.status().has_value(); }));

    const struct
    {
        const char *failing;
        json::Value reply;
        std::string error;
    } cases[] = {
        {"list_community_skills", failure("INTERNAL", "No catalog."), "No catalog."},
        {"list_productivity_skills", failure("INTERNAL", "No skills."), "No skills."},
        {"community_skill_status", failure("INVALID_ARGUMENT", "Unknown agent."), "Unknown agent."},
        {"productivity_skill_status", failure("INTERNAL", "No status."), "No status."},
        {"productivity_skill_status", data(nullptr), ""}, // a null status fails the load too
    };
    const char *agents[] = {"codex", "gemini"};
    int turn = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " " + json::write(c.reply));
        const auto kept = h.handlers[c.failing];
        h.handlers[c.failing] = [&c](const json::Value &) { return c.reply; };
        state.setAgent(agents[turn++ % 2]);
        ASSERT_TRUE(waitUntil([&] { return state.error().has_value(); }));
        if (!c.error.empty()) {
            EXPECT_EQ(*state.error(), c.error);
        }
        EXPECT_FALSE(state.found());
        EXPECT_FALSE(state.status());
        // The agent-independent catalogs stay from the earlier load.
        EXPECT_TRUE(state.community());
        EXPECT_TRUE(state.catalog());
        h.handlers[c.failing] = kept;
        h.settle();
    }
}

TEST_F(SkillsPageStateTest, EachChangeOfTheInstallTasksStartsOneRescan)
{
    answerLoads();
    SkillsPageState state(h.model());
    ASSERT_TRUE(waitUntil([&] { return state.status().has_value(); }));
    h.settle();
    EXPECT_EQ(h.requests("community_skill_status").size(), 1U) << "no rescan on first show without tasks";

    const struct
    {
        const char *why;
        std::vector<WorkItem> tasks;
        std::size_t statusRequests;
    } steps[] = {
        {"an install task appears", {installTask("t1", "Install PDF skill", WorkStatus::working)}, 2},
        {"it finishes", {installTask("t1", "Install PDF skill", WorkStatus::done)}, 3},
        {"an unrelated task changes: no rescan",
         {installTask("t1", "Install PDF skill", WorkStatus::done), installTask("t2", "Other", WorkStatus::todo)},
         3},
        {"its title no longer matches", {installTask("t1", "Install PDF skills", WorkStatus::done)}, 4},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.why);
        snapshotWith(step.tasks);
        h.settle();
        EXPECT_EQ(h.requests("community_skill_status").size(), step.statusRequests);
    }
}

TEST_F(SkillsPageStateTest, ARescanAppliesOnlyForTheAgentItWasFor)
{
    answerLoads();
    SkillsPageState state(h.model());
    ASSERT_TRUE(waitUntil([&] { return state.found().has_value(); }));
    h.handlers.erase("community_skill_status");

    // The install sheet's start asks again; the agent changes before the answer.
    state.installStarted("pdf");
    EXPECT_TRUE(state.started().count("pdf"));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("community_skill_status") == 1; }));
    state.setAgent("codex");
    h.reply("community_skill_status", data(foundJson(true))); // the rescan, for Claude Code
    h.settle();
    EXPECT_FALSE(state.found()) << "Claude Code's status never shows for Codex";
    h.reply("community_skill_status", data(foundJson(false))); // Codex's load
    ASSERT_TRUE(waitUntil([&] { return state.found().has_value(); }));
    EXPECT_FALSE(state.found()->skills.at(0).installed);

    // A null or failing rescan changes nothing and shows nothing.
    state.rescan();
    h.reply("community_skill_status", data(nullptr));
    state.rescan();
    h.reply("community_skill_status", failure("INTERNAL", "Gone."));
    h.settle();
    ASSERT_TRUE(state.found());
    EXPECT_FALSE(state.error());
    state.rescan();
    h.reply("community_skill_status", data(foundJson(true)));
    ASSERT_TRUE(waitUntil([&] { return state.found()->skills.at(0).installed; }));
}

TEST_F(SkillsPageStateTest, AMakersInstallShowsItsReceiptAndKeepsItOnAFailedStatus)
{
    answerLoads();
    SkillsPageState state(h.model());
    ASSERT_TRUE(waitUntil([&] { return state.status().has_value(); }));
    h.handlers.erase("productivity_skill_status");

    state.install("all");
    EXPECT_EQ(state.busy(), "all");
    state.setAgent("codex");
    EXPECT_EQ(state.agent(), "claude-code") << "the agent holds while an install runs";
    state.install("plan");
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("install_productivity_skills") == 1; }));
    EXPECT_EQ(h.requests("install_productivity_skills").size(), 1U) << "a second press is ignored";
    EXPECT_EQ(h.lastRequest("install_productivity_skills").at("input"),
              (json::Value{{"agent", "claude-code"}, {"id", "all"}}));
    h.reply("install_productivity_skills",
            data({{"outcomes", json::Value::array({{{"id", "review"}, {"status", "installed"}}})}}));
    h.reply("productivity_skill_status", failure("INTERNAL", "Could not read the folder."));
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    ASSERT_EQ(state.outcomes().size(), 1U);
    EXPECT_EQ(state.error(), "Could not read the folder.");
    EXPECT_EQ(state.status()->pathLabel, "~/claude-code") << "the earlier status stays";

    // A failed install request leaves no receipt; a good one reads the status again.
    state.install("plan");
    h.reply("install_productivity_skills", failure("INTERNAL", "Disk full."));
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    EXPECT_TRUE(state.outcomes().empty());
    EXPECT_EQ(state.error(), "Disk full.");
    state.install("plan");
    h.reply("install_productivity_skills",
            data({{"outcomes", json::Value::array({{{"id", "plan"}, {"status", "installed"}}})}}));
    h.reply("productivity_skill_status", data(statusJson("~/.claude/skills", true)));
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    EXPECT_FALSE(state.error());
    EXPECT_EQ(presentIds(state.status()), (std::set<std::string>{"plan"}));
}

} // namespace
} // namespace quillmere::skills
