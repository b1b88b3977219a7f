#include "ui/settings/logic/ModelCatalogState.h"

#include "tests/ui/settings/SettingsHarness.h"


namespace quillmere::settings {
namespace {

using namespace test;
using pairwell::AgentModelChoice;
using pairwell::PhoneAgent;

constexpr PhoneAgent kClaude = PhoneAgent::claude;
constexpr PhoneAgent kCodex = PhoneAgent::codex;

AgentModelChoice choice(PhoneAgent agent, std::string id, std::string title)
{
    return {.agent = agent, .id = std::move(id), .title = std::move(title)};
}

ModelOverride hidden(PhoneAgent agent, std::string id, std::string title)
{
    return {.agent = agent, .id = std::move(id), .title = std::move(title), .hidden = true};
}

ModelOverride shown(PhoneAgent agent, std::string id, std::string title)
{
    return {.agent = agent, .id = std::move(id), .title = std::move(title), .hidden = false};
}

std::vector<EditableModel> rowsOf(std::initializer_list<AgentModelChoice> choices)
{
    std::vector<EditableModel> rows;
    std::uint64_t id = 1;
    for (const AgentModelChoice &c : choices)
        rows.push_back({.id = id++, .agent = c.agent, .modelID = c.id, .title = c.title});
    return rows;
}

TEST(ModelCatalogRules, TheOverridesTurnTheDefaultsIntoTheRows)
{
    ModelCatalog catalog{.models = {},
                         .defaults = {choice(kCodex, "gpt-5", "GPT-5"), choice(kCodex, "gpt-5-mini", "GPT-5 Mini"),
                                      choice(kClaude, "opus", "Opus")},
                         .overrides = {hidden(kCodex, "old", "Old"), shown(kCodex, "gpt-5", "GPT-5"),
                                       hidden(kClaude, "gone", "Gone")},
                         .catalogRevision = 3};
    struct Case
    {
        const char *why;
        std::vector<EditableModel> rows;
        std::set<PhoneAgent> reset;
        std::vector<ModelOverride> expected;
    };
    const Case cases[] = {
        {"defaults as they are keep only the stored choices",
         rowsOf({choice(kCodex, "gpt-5", "GPT-5"), choice(kCodex, "gpt-5-mini", "GPT-5 Mini"),
                 choice(kClaude, "opus", "Opus")}),
         {},
         {hidden(kCodex, "old", "Old"), hidden(kClaude, "gone", "Gone"), shown(kCodex, "gpt-5", "GPT-5")}},
        {"a removed default is hidden under its default title; a rename and a custom model are sent trimmed",
         rowsOf({choice(kCodex, "gpt-5", "GPT-5"), choice(kClaude, "opus", " Big Opus "),
                 choice(kClaude, " custom-1 ", "Custom")}),
         {},
         {hidden(kCodex, "gpt-5-mini", "GPT-5 Mini"), hidden(kCodex, "old", "Old"), hidden(kClaude, "gone", "Gone"),
          shown(kCodex, "gpt-5", "GPT-5"), shown(kClaude, "opus", "Big Opus"), shown(kClaude, "custom-1", "Custom")}},
        {"a stored hidden model added again is no longer hidden",
         rowsOf({choice(kCodex, "gpt-5", "GPT-5"), choice(kCodex, "gpt-5-mini", "GPT-5 Mini"),
                 choice(kCodex, "old", "Old"), choice(kClaude, "opus", "Opus")}),
         {},
         {hidden(kClaude, "gone", "Gone"), shown(kCodex, "gpt-5", "GPT-5"), shown(kCodex, "old", "Old")}},
        {"a reset agent drops its stored choices",
         rowsOf({choice(kCodex, "gpt-5", "GPT-5"), choice(kCodex, "gpt-5-mini", "GPT-5 Mini"),
                 choice(kClaude, "opus", "Opus")}),
         {kCodex},
         {hidden(kClaude, "gone", "Gone")}},
        {"no rows at all hide every default",
         {},
         {},
         {hidden(kCodex, "gpt-5", "GPT-5"), hidden(kCodex, "gpt-5-mini", "GPT-5 Mini"), hidden(kClaude, "opus", "Opus"),
          hidden(kCodex, "old", "Old"), hidden(kClaude, "gone", "Gone")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(computeOverrides(catalog, c.rows, c.reset), c.expected);
    }
}

TEST(ModelCatalogRules, ValidAndTheViewportHeight)
{
    EXPECT_TRUE(valid({}));
    EXPECT_TRUE(valid(rowsOf({choice(kCodex, "m", "M"), choice(kClaude, "m", "M")}))) << "one ID under two agents";
    EXPECT_FALSE(valid(rowsOf({choice(kCodex, "m", "M"), choice(kCodex, " m ", "N")})));
    EXPECT_FALSE(valid(rowsOf({choice(kCodex, "m", "  ")})));
    EXPECT_FALSE(valid(rowsOf({choice(kCodex, "\n", "M")})));
    const std::pair<std::size_t, int> heights[] = {{0, 180}, {1, 180}, {2, 180}, {3, 270}, {4, 360}, {9, 360}};
    for (const auto &[shown, height] : heights)
        EXPECT_EQ(viewportHeight(shown), height) << shown << " rows";
}

class ModelCatalogStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
        catalog = ModelCatalog{.models = {choice(kCodex, "gpt-5", "GPT-5"), choice(kClaude, "opus", "Opus")},
                               .defaults = {choice(kCodex, "gpt-5", "GPT-5"), choice(kClaude, "opus", "Opus")},
                               .overrides = {},
                               .catalogRevision = 7};
        h.handlers["get_agent_models"] = [this](const json::Value &) { return data(encode(catalog)); };
        h.handlers["set_agent_models"] = [this](const json::Value &) { return data(encode(catalog)); };
        EXPECT_FALSE(run(state.load()));
    }
    void save()
    {
        state.save();
        ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
        h.settle();
    }

    ModelHarness h;
    ModelCatalog catalog;
    ModelCatalogState state{h.model()};
};

TEST_F(ModelCatalogStateTest, AStaleRevisionKeepsTheEditsWithTheMessage)
{
    EXPECT_EQ(state.agent(), kCodex);
    EXPECT_EQ(state.shownRows().size(), 1u);
    const std::uint64_t row = state.addModel();
    EXPECT_FALSE(state.canSave());
    state.edit(row, "custom", "Custom");
    ASSERT_TRUE(state.canSave());
    h.handlers["set_agent_models"] = [](const json::Value &) {
        return failure("CONFLICT", "The model list changed. Reload to see the latest.");
    };
    int saved = 0;
    QObject::connect(&state, &ModelCatalogState::saved, [&] { ++saved; });
    save();
    EXPECT_EQ(h.lastRequest("set_agent_models").at("input").at("expectedCatalogRevision"), 7);
    EXPECT_EQ(state.error(), "The model list changed. Reload to see the latest.");
    EXPECT_EQ(state.rows().size(), 3u);
    EXPECT_EQ(saved, 0);
}

TEST_F(ModelCatalogStateTest, AStoredSaveWhoseRefreshFailsCloses)
{
    state.useCurrentDefaults();
    EXPECT_TRUE(state.resetAgents().contains(kCodex));
    h.handlers["snapshot"] = [](const json::Value &) { return failure("SERVICE_ERROR", "Snapshot failed."); };
    int saved = 0;
    QObject::connect(&state, &ModelCatalogState::saved, [&] { ++saved; });
    save();
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(state.error());
    EXPECT_EQ(h.lastRequest("set_agent_models").at("input").at("overrides"), json::Value::array());
}

} // namespace
} // namespace quillmere::settings
