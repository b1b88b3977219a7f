#include "tests/ui/settings/SettingsHarness.h"
#include "ui/settings/logic/ConnectionClient.h"

namespace quillmere::settings {
namespace {

using namespace test;

class ConnectionSetupStateTest : public ::testing::Test
{
protected:
    void SetUp() override { h.start(); }

    // Runs one action to its end.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return !state.busy(); }));
        h.settle();
    }
    void load() { EXPECT_FALSE(run(state.reload())); }

    ModelHarness h;
    FakeDesktop desk;
    ConnectionSetupState state{h.model(), desk.desktop()};
};

TEST_F(ConnectionSetupStateTest, SetupFieldsAreReadOnlyWhileTheConnectionRuns)
{
    bool running = true;
    h.handlers["connection_status"] = [&](const json::Value &) { return data(connectionJson(true, running)); };
    h.handlers["agent_setup_fields"] = [](const json::Value &) {
        return data({{{"id", "command"}, {"label", "Command"}, {"value", "/usr/bin/quillmere-mcp"}}});
    };
    load();
    ASSERT_EQ(state.fields().size(), 1u);
    EXPECT_EQ(state.fields()[0].value, "/usr/bin/quillmere-mcp");

    for (const bool enabled : {true, false}) {
        running = false;
        h.handlers["connection_status"] = [&, enabled](const json::Value &) {
            return data(connectionJson(enabled, false));
        };
        load();
        EXPECT_TRUE(state.fields().empty());
        EXPECT_EQ(h.requests("agent_setup_fields").size(), 1u);
    }
}

TEST_F(ConnectionSetupStateTest, AFailedSwitchStoresNothingAndRaisesNothing)
{
    int connectionChanges = 0;
    QObject::connect(&h.store(), &WorkspaceStore::connectionChanged, [&] { ++connectionChanges; });
    h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(false, false)); };
    load();
    h.handlers["set_connection"] = [](const json::Value &) { return failure("PORT_IN_USE", "The port is in use."); };
    state.toggle(true);
    settle();
    EXPECT_EQ(h.lastRequest("set_connection").at("input"), (json::Value{{"enabled", true}}));
    EXPECT_EQ(state.error(), "The port is in use.");
    EXPECT_FALSE(state.connection()->enabled);
    EXPECT_EQ(connectionChanges, 0);
}

TEST_F(ConnectionSetupStateTest, ATestResultFollowsTheLatestTestAndGoesWithTheNextLoad)
{
    h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(true, true)); };
    h.handlers["agent_setup_fields"] = [](const json::Value &) { return data(json::Value::array()); };
    load();
    h.handlers["native_test_connection"] = [](const json::Value &) {
        return failure("UNREACHABLE", "The local server did not answer.");
    };
    state.testConnection();
    settle();
    EXPECT_EQ(state.testResult(), (TestResult{.failure = "The local server did not answer."}));
    EXPECT_FALSE(state.error());

    h.handlers["native_test_connection"] = [](const json::Value &) { return data(nullptr); };
    state.testConnection();
    EXPECT_FALSE(state.testResult()) << "a new test clears the last result at once";
    settle();
    EXPECT_EQ(state.testResult(), TestResult{});
    EXPECT_FALSE(state.error());

    h.store().announceConnectionChange();
    EXPECT_TRUE(waitUntil([&] { return !state.testResult(); }));
}

TEST_F(ConnectionSetupStateTest, AKeyResetKeepsItsReplyWhenTheReloadFails)
{
    const struct
    {
        bool reloadFails;
        std::optional<std::string> error;
        std::optional<std::string> note;
    } cases[] = {
        {false, std::nullopt, "Connection key reset. Refresh any direct HTTP configuration."},
        {true, "The service is busy.", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reloadFails);
        h.handlers["reset_connection_key"] = [](const json::Value &) {
            return data(connectionJson(true, false, "http://127.0.0.1:7311/mcp"));
        };
        h.handlers["connection_status"] = [&](const json::Value &) {
            return c.reloadFails ? failure("BUSY", "The service is busy.") : data(connectionJson(true, false));
        };
        state.resetKey();
        settle();
        EXPECT_EQ(state.error(), c.error);
        EXPECT_EQ(state.note(), c.note);
        EXPECT_EQ(state.connection()->endpoint.has_value(), c.reloadFails) << "the reset's reply stays";
    }
}

TEST_F(ConnectionSetupStateTest, CopiesPutTheServicesTextOnTheClipboard)
{
    h.handlers["client_configuration"] = [](const json::Value &input) {
        return data({{"value", "{\"transport\":\"" + input.at("transport").get<std::string>() + "\"}"}});
    };
    h.handlers["copy_terminal_setup"] = [](const json::Value &input) {
        return data({{"value", "add " + input.at("client").get<std::string>()}});
    };
    state.configuration("http");
    settle();
    EXPECT_EQ(desk.copied.back(), QStringLiteral("{\"transport\":\"http\"}"));
    EXPECT_EQ(desk.secrets, desk.copied) << "the HTTP configuration carries the key";
    EXPECT_EQ(state.note(), "Configuration copied.");
    state.copyTerminalSetup(Client::gemini);
    settle();
    EXPECT_EQ(desk.copied.back(), QStringLiteral("add gemini"));
    EXPECT_EQ(desk.secrets.size(), 1u) << "a command carries no secret";
    EXPECT_EQ(state.note(), "Terminal command copied.");

    // A field copy keeps the error line and needs no service.
    h.handlers["client_configuration"] = [](const json::Value &) { return failure("X", "No configuration."); };
    state.configuration("stdio");
    settle();
    state.copyField(SetupField{.id = "args", .label = "Arguments", .value = "--stdio --profile /a/very/long/path"});
    EXPECT_EQ(desk.copied.back(), QStringLiteral("--stdio --profile /a/very/long/path"));
    EXPECT_EQ(state.note(), "Copied Arguments.");
    EXPECT_EQ(state.error(), "No configuration.");
}

TEST_F(ConnectionSetupStateTest, SavingAProjectAsksForAFolderAndConfirmsAReplacement)
{
    // Cancelled: nothing is sent and nothing is said.
    state.saveProject();
    settle();
    ASSERT_EQ(desk.folderPanels.size(), 1u);
    EXPECT_EQ(desk.folderPanels[0], std::pair(QStringLiteral("Choose your Claude working folder"),
                                              QStringLiteral("Save project connection")));
    EXPECT_TRUE(h.requests("native_prepare_project").empty());
    EXPECT_FALSE(state.error());
    EXPECT_FALSE(state.note());

    bool replacing = false;
    h.handlers["native_prepare_project"] = [&](const json::Value &) {
        return data({{"id", "setup-1"}, {"replacing", replacing}});
    };
    h.handlers["native_write_project"] = [](const json::Value &) { return data(nullptr); };
    desk.folder = QStringLiteral("/home/me/work");
    state.saveProject();
    settle();
    EXPECT_EQ(h.lastRequest("native_prepare_project").at("input"), (json::Value{{"path", "/home/me/work"}}));
    EXPECT_EQ(h.lastRequest("native_write_project").at("input"), (json::Value{{"id", "setup-1"}}));
    EXPECT_EQ(state.note(), "Project connection saved.");

    replacing = true;
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        const std::size_t writes = h.requests("native_write_project").size();
        state.saveProject();
        settle();
        ASSERT_EQ(state.replacement(), (ProjectSetup{.id = "setup-1", .replacing = true}));
        EXPECT_FALSE(state.note());
        EXPECT_EQ(h.requests("native_write_project").size(), writes);
        confirm ? state.confirmReplacement() : state.cancelReplacement();
        settle();
        EXPECT_FALSE(state.replacement());
        EXPECT_EQ(h.requests("native_write_project").size(), writes + (confirm ? 1 : 0));
        EXPECT_EQ(state.note(), confirm ? std::optional<std::string>("Project connection saved.") : std::nullopt);
    }
}

TEST_F(ConnectionSetupStateTest, SavingTheExtensionRevealsTheFileTheServiceWrote)
{
    state.saveExtension();
    settle();
    ASSERT_EQ(desk.savePanels.size(), 1u);
    EXPECT_EQ(desk.savePanels[0],
              std::pair(QStringLiteral("Save Claude Desktop extension"), QStringLiteral("Quillmere.mcpb")));
    EXPECT_TRUE(h.requests("native_save_extension").empty());
    EXPECT_FALSE(state.note());

    h.handlers["native_save_extension"] = [](const json::Value &) {
        return data({{"path", "/home/me/Downloads/Quillmere 2.mcpb"}});
    };
    desk.saveFile = QStringLiteral("/home/me/Downloads/Quillmere.mcpb");
    state.saveExtension();
    settle();
    EXPECT_EQ(h.lastRequest("native_save_extension").at("input"),
              (json::Value{{"path", "/home/me/Downloads/Quillmere.mcpb"}}));
    EXPECT_EQ(state.note(), "Extension saved.");
    EXPECT_EQ(desk.revealer.revealed, std::vector<QString>{QStringLiteral("/home/me/Downloads/Quillmere 2.mcpb")});
}

TEST_F(ConnectionSetupStateTest, OpeningAnAppReportsOnlyItsFailure)
{
    using Kind = platform::LaunchOutcome::Kind;
    desk.launcher.outcomes[QStringLiteral("com.openai.codex")] = {.kind = Kind::opened, .description = {}};
    desk.launcher.outcomes[QStringLiteral("com.apple.Terminal")] = {.kind = Kind::failed,
                                                                    .description = "Permission denied"};
    const struct
    {
        const char *identifier;
        std::optional<std::string> error;
    } cases[] = {
        {"com.anthropic.claudefordesktop", ConnectionSetupState::kAppNotOpened},
        {"com.apple.Terminal", "Permission denied"},
        {"com.openai.codex", "Permission denied"}, // a launch that works leaves the last error
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_FALSE(run(state.openApp(c.identifier)));
        EXPECT_EQ(state.error(), c.error);
        EXPECT_FALSE(state.busy());
    }
    EXPECT_EQ(desk.launcher.opened.size(), 3u);
}

TEST(ConnectionClients, TheFourClientsInOrderAndTheTerminalList)
{
    const struct
    {
        Client client;
        std::string_view raw, title;
        Agent agent;
        std::string_view application;
        bool inTerminalList;
    } rows[] = {
        {Client::claudeCode, "claude-code", "Claude", Agent::claude, "com.anthropic.claudefordesktop", true},
        {Client::codex, "codex", "Codex", Agent::codex, "com.openai.codex", true},
        {Client::gemini, "gemini", "Gemini CLI", Agent::gemini, "com.apple.Terminal", true},
        {Client::claude, "claude", "Claude chat", Agent::claude, "com.anthropic.claudefordesktop", false},
    };
    ASSERT_EQ(kAllClients.size(), std::size(rows));
    std::vector<Client> terminalList;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto &row = rows[i];
        SCOPED_TRACE(std::string(row.raw));
        EXPECT_EQ(kAllClients[i], row.client);
        EXPECT_EQ(json::textOf(row.client), row.raw);
        EXPECT_EQ(json::valueOf<Client>(row.raw), row.client);
        EXPECT_EQ(title(row.client), row.title);
        EXPECT_EQ(agent(row.client), row.agent);
        EXPECT_EQ(applicationIdentifier(row.client), row.application);
        if (row.inTerminalList)
            terminalList.push_back(row.client);
    }
    EXPECT_EQ(std::vector<Client>(kTerminalClients.begin(), kTerminalClients.end()), terminalList);
    for (const char *other : {"Claude", "claude_code", "claude-desktop", ""})
        EXPECT_FALSE(json::valueOf<Client>(other)) << other;
}

} // namespace
} // namespace quillmere::settings
