#include "ui/settings/logic/AgentControlsState.h"

#include "tests/ui/settings/SettingsHarness.h"

namespace quillmere::settings {
namespace {

using namespace test;

json::Value settingsJson(const char *agent, const char *folder = "/work", const char *mode = "manual")
{
    return {{"defaultAgent", agent}, {"workingFolder", folder}, {"permissionMode", mode}};
}

json::Value runtimesJson(std::initializer_list<std::pair<const char *, bool>> installed)
{
    json::Value out = json::Value::object();
    for (const auto &[agent, is] : installed)
        out[agent] = {{"installed", is}};
    return out;
}

class AgentControlsStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.handlers["get_agent_settings"] = [](const json::Value &) { return data(settingsJson("codex")); };
        h.handlers["agent_runtime_status"] = [](const json::Value &) {
            return data(runtimesJson({{"claude-code", false}, {"codex", true}}));
        };
        h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(true, true)); };
        h.handlers["set_agent_settings"] = [](const json::Value &) { return data(json::Value::object()); };
    }

    void load() { EXPECT_FALSE(run(state.load())); }
    // Runs one action to its end, and the loads it sets off.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return !state.busy(); }));
        h.settle();
    }

    ModelHarness h;
    FakeDesktop desk;
    AgentControlsState state{h.model(), false, desk.desktop().chooseFolder};
};

TEST_F(AgentControlsStateTest, LoadsInOrderAndStopsAtTheFirstFailure)
{
    const std::vector<std::string> methods{"get_agent_settings", "agent_runtime_status", "connection_status"};
    const auto reads = [&] {
        std::vector<std::string> names;
        for (const auto &r : h.requests()) {
            const std::string name = r.at("name");
            if (std::find(methods.begin(), methods.end(), name) != methods.end())
                names.push_back(name);
        }
        return names;
    };
    load();
    EXPECT_EQ(reads(), methods);
    EXPECT_EQ(state.settings()->defaultAgent, Agent::codex);
    EXPECT_EQ(state.runtimes().size(), 2u);
    ASSERT_TRUE(state.connection());

    // Each failure keeps what it would have replaced and skips what follows.
    h.handlers["get_agent_settings"] = [](const json::Value &) { return data(settingsJson("gemini")); };
    for (std::size_t failing = 0; failing < methods.size(); ++failing) {
        SCOPED_TRACE(methods[failing]);
        const auto kept = h.handlers[methods[failing]];
        h.handlers[methods[failing]] = [](const json::Value &) { return failure("BUSY", "The service is busy."); };
        const std::size_t before = reads().size();
        load();
        EXPECT_EQ(reads().size(), before + failing + 1);
        EXPECT_EQ(state.error(), "The service is busy.");
        EXPECT_EQ(state.settings()->defaultAgent, failing == 0 ? Agent::codex : Agent::gemini);
        EXPECT_EQ(state.runtimes().size(), 2u);
        EXPECT_TRUE(state.connection());
        h.handlers[methods[failing]] = kept;
    }
    load();
    EXPECT_EQ(state.error(), "The service is busy.") << "a successful load does not clear the text";

    // A reply that does not decode fails like a failed call.
    h.handlers["agent_runtime_status"] = [](const json::Value &) { return data({{"codex", {{"installed", 1}}}}); };
    load();
    EXPECT_NE(state.error(), "The service is busy.");
    EXPECT_EQ(state.runtimes().size(), 2u);
}

TEST_F(AgentControlsStateTest, NullSettingsStillLoadRuntimesAndConnection)
{
    h.handlers["get_agent_settings"] = [](const json::Value &) { return data(nullptr); };
    load();
    EXPECT_FALSE(state.settings());
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.runtimes().size(), 2u);
    EXPECT_TRUE(state.connection());
    EXPECT_FALSE(state.installLink());
}

TEST(AgentControlsRules, OnlyAvailableAgent)
{
    const struct
    {
        RuntimeStates runtimes;
        std::optional<Agent> only;
    } cases[] = {
        {{}, std::nullopt},
        {{{"codex", {.installed = false}}}, std::nullopt},
        {{{"codex", {.installed = true}}, {"claude-code", {.installed = false}}}, Agent::codex},
        {{{"gemini", {.installed = true}}, {"aider", {.installed = true}}}, Agent::gemini},
        {{{"gemini", {.installed = true}}, {"claude-code", {.installed = true}}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(onlyAvailableAgent(c.runtimes), c.only) << c.runtimes.size();
}

TEST_F(AgentControlsStateTest, TheSendSheetShowsTheOnlyInstalledAgentInPlaceOfThePicker)
{
    AgentControlsState send{h.model(), true, desk.desktop().chooseFolder};
    const struct
    {
        const char *saved;
        json::Value runtimes;
        std::optional<Agent> single;
        std::optional<Agent> link;
        bool note;
    } cases[] = {
        // One installed agent: only it, even over another saved default.
        {"gemini", runtimesJson({{"claude-code", true}, {"gemini", false}}), Agent::claude, std::nullopt, false},
        // None or several: the picker, its link and note as in Settings.
        {"gemini", runtimesJson({{"gemini", false}}), std::nullopt, Agent::gemini, true},
        {"claude-code", runtimesJson({{"claude-code", true}, {"codex", true}}), std::nullopt, std::nullopt, false},
        {"codex", runtimesJson({{"claude-code", true}}), Agent::claude, std::nullopt, false},
        {"codex", runtimesJson({{"claude-code", false}}), std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(json::write(c.runtimes));
        h.handlers["get_agent_settings"] = [&](const json::Value &) { return data(settingsJson(c.saved)); };
        h.handlers["agent_runtime_status"] = [&](const json::Value &) { return data(c.runtimes); };
        EXPECT_FALSE(run(send.load()));
        load();
        EXPECT_EQ(send.singleAgent(), c.single);
        EXPECT_EQ(send.installLink(), c.link);
        EXPECT_EQ(send.showsGeminiNote(), c.note);
        // Settings never swaps the picker out.
        EXPECT_FALSE(state.singleAgent());
        EXPECT_EQ(state.showsGeminiNote(), std::string(c.saved) == "gemini");
    }
}

TEST_F(AgentControlsStateTest, SavingSendsAllThreeValuesEveryTimeAndKeepsThemOnlyOnSuccess)
{
    load();
    const AgentSettings shown = *state.settings();
    for (int round = 0; round < 2; ++round) {
        state.save(shown);
        EXPECT_TRUE(state.busy());
        settle();
    }
    const auto writes = h.requests("set_agent_settings");
    ASSERT_EQ(writes.size(), 2u) << "choosing the selected agent writes again";
    for (const auto &w : writes) {
        json::Value input = w.at("input");
        EXPECT_TRUE(input.at("requestKey").get<std::string>().starts_with("mac:"));
        input.erase("requestKey");
        EXPECT_EQ(input, settingsJson("codex"));
    }
    EXPECT_NE(keyOf(writes[0]), keyOf(writes[1]));

    h.handlers["get_agent_settings"] = [](const json::Value &) { return data(nullptr); };
    AgentSettings cleared = shown;
    cleared.workingFolder.clear();
    state.save(cleared);
    settle();
    EXPECT_EQ(h.lastRequest("set_agent_settings").at("input").at("workingFolder"), "");
    EXPECT_EQ(state.settings(), cleared);

    h.handlers["set_agent_settings"] = [](const json::Value &) { return failure("INVALID", "No."); };
    AgentSettings other = cleared;
    other.permissionMode = AgentPermission::fullAccess;
    state.save(other);
    settle();
    EXPECT_EQ(state.error(), "No.");
    EXPECT_EQ(state.settings(), cleared);
}

TEST_F(AgentControlsStateTest, AStoredWriteWhoseRefreshFailsTakesTheValueSent)
{
    load();
    h.handlers["snapshot"] = [](const json::Value &) { return failure("SERVICE_ERROR", "Snapshot failed."); };
    AgentSettings gemini = *state.settings();
    gemini.defaultAgent = Agent::gemini;
    state.save(gemini);
    settle();
    EXPECT_EQ(state.settings(), gemini);
    EXPECT_FALSE(state.error());
}

TEST_F(AgentControlsStateTest, ChoosingAFolderWritesItAndACancelSendsNothing)
{
    load();
    h.handlers["set_agent_settings"] = [](const json::Value &) { return failure("INVALID", "No."); };
    state.save(*state.settings());
    settle();
    ASSERT_TRUE(state.error());

    state.chooseFolder(*state.settings());
    settle();
    ASSERT_EQ(desk.folderPanels.size(), 1u);
    EXPECT_EQ(desk.folderPanels[0], std::pair(QStringLiteral("Choose your global Quillmere working folder"),
                                              QStringLiteral("Use this folder")));
    EXPECT_EQ(h.requests("set_agent_settings").size(), 1u);
    EXPECT_FALSE(state.error()) << "a cancel ends the action without a failure";

    h.handlers["set_agent_settings"] = [](const json::Value &) { return data(json::Value::object()); };
    desk.folder = QStringLiteral("/home/me/Agent Work");
    state.chooseFolder(*state.settings());
    settle();
    json::Value input = h.lastRequest("set_agent_settings").at("input");
    input.erase("requestKey");
    EXPECT_EQ(input, settingsJson("codex", "/home/me/Agent Work"));
    EXPECT_EQ(state.settings()->workingFolder, "/home/me/Agent Work");
}

TEST_F(AgentControlsStateTest, TheConnectionSwitchStoresItsReplyAndAnnouncesTheChange)
{
    int connectionChanges = 0;
    QObject::connect(&h.store(), &WorkspaceStore::connectionChanged, [&] { ++connectionChanges; });
    state.activate();
    EXPECT_TRUE(waitUntil([&] { return state.connection().has_value(); }));

    h.handlers["set_connection"] = [](const json::Value &) { return failure("PORT_IN_USE", "The port is in use."); };
    state.setConnectionEnabled(false);
    settle();
    EXPECT_EQ(state.error(), "The port is in use.");
    EXPECT_TRUE(state.connection()->enabled);
    EXPECT_EQ(connectionChanges, 0);

    // A null reply hides the switch until the reload the change starts.
    h.handlers["set_connection"] = [](const json::Value &) { return data(nullptr); };
    h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(false, false)); };
    const std::size_t snapshots = h.requests("snapshot").size();
    bool hidden = false;
    QObject::connect(&state, &AgentControlsState::changed, [&] { hidden = hidden || !state.connection(); });
    state.setConnectionEnabled(false);
    settle();
    EXPECT_EQ(h.lastRequest("set_connection").at("input"), (json::Value{{"enabled", false}}));
    EXPECT_FALSE(h.lastRequest("set_connection").at("input").contains("requestKey"));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(connectionChanges, 1);
    EXPECT_TRUE(waitUntil([&] { return state.connection() && !state.connection()->enabled; }));
    EXPECT_FALSE(state.error());
    EXPECT_EQ(h.requests("snapshot").size(), snapshots) << "the switch refreshes no snapshot";
}

TEST_F(AgentControlsStateTest, ARevisionChangeReloadsUnlessAnActionRuns)
{
    state.activate();
    EXPECT_TRUE(waitUntil([&] { return state.connection().has_value(); }));
    const auto loads = [&] { return h.requests("get_agent_settings").size(); };
    ASSERT_EQ(loads(), 1u);

    h.snapshot.revision = 10;
    EXPECT_FALSE(run(h.store().refresh()));
    EXPECT_TRUE(waitUntil([&] { return loads() == 2; }));
    // The same revision again loads nothing.
    EXPECT_FALSE(run(h.store().refresh()));
    h.settle();
    EXPECT_EQ(loads(), 2u);

    // The write waits for its reply: the section is busy meanwhile.
    h.handlers.erase("set_agent_settings");
    state.save(*state.settings());
    h.snapshot.revision = 11;
    EXPECT_FALSE(run(h.store().refresh()));
    h.settle();
    EXPECT_EQ(loads(), 2u);
    h.reply("set_agent_settings", data(json::Value::object()));
    settle();
}

} // namespace
} // namespace quillmere::settings
