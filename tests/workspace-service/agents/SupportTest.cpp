#include "tests/workspace-service/agents/AdapterTesting.h"
#include "workspace-service/agents/AcpAdapter.h"
#include "workspace-service/agents/AgentCatalog.h"
#include "workspace-service/agents/ChangeText.h"
#include "workspace-service/agents/ClaudeAdapter.h"
#include "workspace-service/agents/CodexAdapter.h"
#include "workspace-service/agents/LimitsBook.h"
#include "workspace-service/agents/OneShot.h"
#include "workspace-service/agents/OpenRows.h"
#include "workspace-service/agents/RuntimeProbe.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quillmere::agents {
namespace {

using namespace test;

std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(QUILLMERE_AGENT_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A change an agent proposes, as the lines it removes and adds with a little
// context: a file rewritten whole still shows only what differs.
TEST(ChangeText, ShowsOnlyTheLinesThatDiffer)
{
    std::string many;
    for (int i = 1; i <= 30; ++i)
        many += "line " + std::to_string(i) + "\n";
    std::string edited = many;
    edited.replace(edited.find("line 15\n"), 8, "line fifteen\n");
    const struct
    {
        const char *name;
        std::string before, after, shown;
    } cases[] = {
        {"a new file", "", "one\ntwo\n", "f.txt\n@@ -0,0 +1,2 @@\n+one\n+two\n"},
        {"a file emptied", "one\n", "", "f.txt\n@@ -1,1 +0,0 @@\n-one\n"},
        {"one line in thirty", many, edited,
         "f.txt\n@@ -12,7 +12,7 @@\n line 12\n line 13\n line 14\n-line 15\n+line fifteen\n line 16\n line 17\n line "
         "18\n"},
        {"the last newline taken away", "a\nb\n", "a\nb",
         "f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
        {"nothing changed", "same\n", "same\n", "f.txt\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(changeText("f.txt", c.before, c.after, 64 * 1024), c.shown) << c.name;

    // However long the file, the text stays within its bound.
    const std::string huge(4 * 1024 * 1024, 'x');
    const std::string shown = changeText("big.bin", "", huge, 64 * 1024);
    EXPECT_LE(shown.size(), 64u * 1024 + std::string_view("…").size());
    EXPECT_TRUE(shown.ends_with("…"));
}

// An agent that asks and asks, never waiting for an answer: each adapter
// keeps the newest requests, declines the oldest in the agent's own words and
// tells the run its card is gone.
TEST(PendingRequests, AFloodOfRequestsKeepsTheNewestAndDeclinesTheOldest)
{
    const struct
    {
        const char *agent;
        std::function<std::unique_ptr<AgentAdapter>()> make;
        Agent kind;
        std::vector<Json> opening;
        std::function<Json(int)> request;
        std::function<bool(const Json &line, int id)> declines;
    } rows[] = {
        {"Claude Code",
         [] { return std::make_unique<ClaudeAdapter>(); },
         Agent::claude,
         {},
         [](int id) {
             return Json{{"type", "control_request"},
                         {"request_id", std::to_string(id)},
                         {"request",
                          {{"subtype", "can_use_tool"},
                           {"tool_name", "Bash"},
                           {"input", {{"command", std::string(1000, 'x')}}}}}};
         },
         [](const Json &line, int id) {
             return line["response"]["request_id"] == std::to_string(id)
                    && line["response"]["response"]["behavior"] == "deny";
         }},
        {"Codex",
         [] { return std::make_unique<CodexAdapter>(); },
         Agent::codex,
         {{{"id", 0}, {"result", {{"userAgent", "codex"}}}},
          {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}},
          {{"id", 2}, {"result", {{"thread", {{"id", "thr_1"}}}}}}},
         [](int id) {
             return Json{{"method", "item/permissions/requestApproval"},
                         {"id", id},
                         {"params", {{"reason", "more"}, {"permissions", {{"network", {{"enabled", true}}}}}}}};
         },
         [](const Json &line, int id) { return line["id"] == id && line["result"]["permissions"] == Json::object(); }},
        {"Gemini",
         [] { return std::make_unique<AcpAdapter>(); },
         Agent::gemini,
         {{{"jsonrpc", "2.0"}, {"id", 0}, {"result", {{"protocolVersion", 1}}}},
          {{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"sessionId", "s"}}}}},
         [](int id) {
             return Json{{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "session/request_permission"},
                         {"params",
                          {{"sessionId", "s"},
                           {"toolCall", {{"toolCallId", "c" + std::to_string(id)}}},
                           {"options", Json::array({{{"optionId", "no"}, {"kind", "reject_once"}},
                                                    {{"optionId", "yes"}, {"kind", "allow_once"}}})}}}};
         },
         [](const Json &line, int id) { return line["id"] == id && line["result"]["outcome"]["optionId"] == "no"; }},
    };
    constexpr int kFlood = int(kMaxPendingRequests) + 40;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.agent);
        const auto adapter = row.make();
        adapter->start(runSetup(row.kind));
        feed(*adapter, row.opening);
        for (int id = 100; id < 100 + kFlood; ++id) {
            SCOPED_TRACE(id);
            const AdapterOutput out = feed(*adapter, {row.request(id)});
            const bool asked = !signalsOf<ApprovalSignal>(out).empty();
            EXPECT_TRUE(asked);
            const int oldest = id - int(kMaxPendingRequests);
            if (oldest < 100) {
                EXPECT_TRUE(out.writes.empty());
                continue;
            }
            ASSERT_EQ(out.writes.size(), 1u);
            EXPECT_TRUE(row.declines(Json::parse(out.writes[0]), oldest)) << out.writes[0];
            const auto cleared = signalsOf<RequestClearedSignal>(out);
            ASSERT_EQ(cleared.size(), 1u);
            EXPECT_EQ(cleared[0].requestId, std::to_string(oldest));
        }
        // The newest are still answered; one declined for want of room is not.
        const int kept = 100 + kFlood - int(kMaxPendingRequests);
        EXPECT_EQ(adapter->answer(std::to_string(kept), {.allow = true, .answers = {}}).writes.size(), 1u);
        EXPECT_THROW(adapter->answer(std::to_string(kept - 1), {.allow = true, .answers = {}}), AdapterError);
        try {
            adapter->answer(std::to_string(kept - 1), {.allow = true, .answers = {}});
        } catch (const AdapterError &e) {
            EXPECT_EQ(e.description(), std::string(row.agent) + " is no longer waiting for this answer.");
        }
    }
}

// Rows an agent opens and never closes are forgotten oldest first.
TEST(OpenRows, KeepsTheNewestRowsUpToItsBound)
{
    OpenRows<std::string> rows(3);
    for (const char *id : {"a", "b", "c"})
        rows[id] = id;
    rows.erase("b");
    rows["d"] = "d";
    rows["e"] = "e";
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.find("a"), nullptr); // the oldest, past the bound
    EXPECT_EQ(rows.find("b"), nullptr); // closed
    ASSERT_NE(rows.find("c"), nullptr);
    EXPECT_EQ(*rows.find("c"), "c");
    rows["c"] = "c again"; // an open row keeps its place
    rows["f"] = "f";
    EXPECT_EQ(rows.find("c"), nullptr);
    EXPECT_NE(rows.find("f"), nullptr);
}

// Gemini 0.61's built-in tools, from its bundle's list of them.
const char *const kGeminiOwnTools[] = {"glob",
                                       "write_todos",
                                       "write_file",
                                       "google_web_search",
                                       "web_fetch",
                                       "replace",
                                       "run_shell_command",
                                       "grep_search",
                                       "read_many_files",
                                       "read_file",
                                       "list_directory",
                                       "activate_skill",
                                       "ask_user",
                                       "tracker_create_task",
                                       "tracker_update_task",
                                       "tracker_get_task",
                                       "tracker_list_tasks",
                                       "tracker_add_dependency",
                                       "tracker_visualize",
                                       "get_internal_docs",
                                       "enter_plan_mode",
                                       "exit_plan_mode",
                                       "update_topic",
                                       "complete_task",
                                       "invoke_agent",
                                       "read_mcp_resource",
                                       "list_mcp_resources"};

// A tool-free or chat Gemini works in its private folder "/p", whose own
// settings leave out every built-in tool, and which it trusts from the
// start; no system settings file, which Gemini reads only when root owns it.
// The servers the settings add.
nlohmann::json expectGeminiInItsPrivateFolder(const ProcessLaunch &launch)
{
    EXPECT_EQ(launch.workingDirectory, "/p");
    EXPECT_EQ(launch.environment, (std::map<std::string, std::string>{{"GEMINI_CLI_TRUST_WORKSPACE", "true"}}));
    if (launch.files.size() != 1u) {
        ADD_FAILURE() << "one settings file expected";
        return nullptr;
    }
    EXPECT_EQ(launch.files[0].path, "/p/.gemini/settings.json");
    const auto settings = nlohmann::json::parse(launch.files[0].contents);
    const auto excluded = settings.at("tools").at("exclude").get<std::vector<std::string>>();
    for (const char *tool : kGeminiOwnTools)
        EXPECT_NE(std::find(excluded.begin(), excluded.end(), tool), excluded.end()) << tool;
    return settings.at("mcpServers");
}

// Codex's arguments that leave it no tool of its own, whatever its model.
std::vector<std::string> codexWithoutTools(const std::vector<std::string> &more)
{
    std::vector<std::string> args = {"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check"};
    for (const char *feature :
         {"shell_tool", "view_image", "apps", "plugins", "browser_use", "in_app_browser", "computer_use",
          "image_generation", "multi_agent", "tool_suggest", "skill_search", "goals", "sleep_tool"})
        args.insert(args.end(), {"-c", std::string("features.") + feature + "=false"});
    args.insert(args.end(),
                {"-c", "web_search=\"disabled\"", "-c", "tools.experimental_request_user_input.enabled=false", "-c",
                 "model_catalog_json=\"/p/codex/model-catalog.json\""});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(OneShot, CommandsAreReadOnlyAndTakeThePromptOnStdin)
{
    const struct
    {
        Agent agent;
        bool noTools;
        std::vector<std::string> args;
    } cases[] = {
        {Agent::claude,
         false,
         {"-p", "--output-format", "json", "--permission-mode", "plan", "--model=-m", "--effort=high"}},
        {Agent::gemini,
         false,
         {"-p", "", "--output-format", "json", "--approval-mode", "plan", "--skip-trust", "--model=-m"}},
        // A job without tools: the same, with no tools and no MCP servers.
        {Agent::claude,
         true,
         {"-p", "--output-format", "json", "--permission-mode", "plan", "--model=-m", "--effort=high", "--tools", "",
          "--strict-mcp-config"}},
        {Agent::gemini,
         true,
         {"-p", "", "--output-format", "json", "--approval-mode", "plan", "--skip-trust", "--model=-m", "--extensions",
          "none", "--allowed-mcp-server-names", "quillmere"}},
        // Codex has no tool either way.
        {Agent::codex, false, codexWithoutTools({"--model=-m", "-c", "model_reasoning_effort=\"high\"", "-"})},
        {Agent::codex, true, codexWithoutTools({"--model=-m", "-c", "model_reasoning_effort=\"high\"", "-"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(c.agent)) + (c.noTools ? " without tools" : ""));
        const auto launch =
            oneShotLaunch({.agent = c.agent,
                           .executable = {},
                           .cwd = "/w",
                           .prompt = "Draft it",
                           .noTools = c.noTools,
                           .model = "-m",
                           .effort = c.agent == Agent::gemini ? std::nullopt : std::optional<std::string>("high"),
                           .privateFolder = "/p"});
        EXPECT_EQ(launch.arguments, c.args);
        EXPECT_EQ(launch.stdinLines, (std::vector<std::string>{"Draft it"}));
        EXPECT_TRUE(launch.closeInput);
        // A tool-free Gemini: the one allowed server replaced by one without
        // an address, which never starts. Codex's own folder is next.
        if (c.agent == Agent::gemini && c.noTools)
            EXPECT_EQ(expectGeminiInItsPrivateFolder(launch),
                      nlohmann::json({{"quillmere", nlohmann::json::object()}}));
        else {
            EXPECT_EQ(launch.workingDirectory, "/w");
            EXPECT_EQ(launch.files.empty(), c.agent != Agent::codex);
        }
    }
}

// Codex works with a folder of its own: the user's settings as far as the
// job keeps them, a model catalogue that knows none of Codex's models (so
// that none comes with a mode of its own), and links to the user's logins.
TEST(OneShot, CodexKeepsTheUsersProviderModelAndLoginInAFolderOfItsOwn)
{
    const struct
    {
        const char *why;
        std::optional<std::string> model;
        bool userNamesModel;
        std::vector<std::string> modelArgs;
    } cases[] = {
        {"no one names a model", std::nullopt, false, {"--model=gpt-6.1-sol"}},
        {"the user's settings name one", std::nullopt, true, {}},
        {"the job names one", "gpt-5.5", true, {"--model=gpt-5.5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const CodexUserSetup user{.config = "model_provider = \"corp\"\n",
                                  .namesModel = c.userNamesModel,
                                  .logins = {"/home/u/.codex/auth.json"}};
        const auto launch = oneShotLaunch({.agent = Agent::codex,
                                           .executable = {},
                                           .cwd = "/w",
                                           .prompt = "Draft it",
                                           .noTools = true,
                                           .model = c.model,
                                           .effort = std::nullopt,
                                           .privateFolder = "/p",
                                           .codexUser = user});
        std::vector<std::string> rest = c.modelArgs;
        rest.push_back("-");
        EXPECT_EQ(launch.arguments, codexWithoutTools(rest));
        EXPECT_EQ(launch.environment, (std::map<std::string, std::string>{{"CODEX_HOME", "/p/codex"}}));
        ASSERT_EQ(launch.files.size(), 2u);
        EXPECT_EQ(launch.files[0], (PrivateFile{.path = "/p/codex/config.toml", .contents = user.config}));
        EXPECT_EQ(launch.files[1].path, "/p/codex/model-catalog.json");
        const auto catalog = nlohmann::json::parse(launch.files[1].contents).at("models");
        ASSERT_EQ(catalog.size(), 1u);
        EXPECT_EQ(catalog[0].at("visibility"), "hide");
        EXPECT_EQ(launch.links,
                  (std::vector<PrivateLink>{{.path = "/p/codex/auth.json", .target = "/home/u/.codex/auth.json"}}));
    }
}

// The agent chat: the workspace's server is the only one the agent meets,
// whatever the user's own settings add, and its token never reaches argv.
TEST(OneShot, TheChatReachesOnlyTheWorkspacesServer)
{
    const struct
    {
        Agent agent;
        std::vector<std::string> args;
        const char *settingsFile;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {Agent::claude,
         {"-p", "--output-format", "json", "--tools", "", "--strict-mcp-config", "--mcp-config", "/p/mcp-config.json",
          "--allowedTools", "mcp__quillmere", "--permission-mode", "dontAsk", "--model=-m"},
         "/p/mcp-config.json",
         {{"ENABLE_TOOL_SEARCH", "false"}}},
        // Its calls approved ahead: `codex exec` refuses a call that needs an approval.
        {Agent::codex,
         codexWithoutTools({"-c", "mcp_servers.quillmere.url=\"http://127.0.0.1:4100/mcp\"", "-c",
                            "mcp_servers.quillmere.bearer_token_env_var=\"QM_MCP_TOKEN\"", "-c",
                            "mcp_servers.quillmere.default_tools_approval_mode=\"approve\"", "--model=-m", "-"}),
         nullptr,
         {{"CODEX_HOME", "/p/codex"}, {"QM_MCP_TOKEN", "sha256:secret"}}},
        {Agent::gemini,
         {"-p", "", "--output-format", "json", "--approval-mode", "default", "--skip-trust",
          "--allowed-mcp-server-names", "quillmere", "--model=-m"},
         "/p/.gemini/settings.json",
         {{"GEMINI_CLI_TRUST_WORKSPACE", "true"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(pairwell::json::textOf(c.agent)));
        const auto launch =
            oneShotLaunch({.agent = c.agent,
                           .executable = {},
                           .cwd = "/w",
                           .prompt = "Hi",
                           .noTools = false,
                           .model = "-m",
                           .effort = std::nullopt,
                           .workspaceTools = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "sha256:secret"},
                           .privateFolder = "/p"});
        EXPECT_EQ(launch.arguments, c.args);
        EXPECT_EQ(launch.environment, c.environment);
        for (const auto &arg : launch.arguments)
            EXPECT_EQ(arg.find("secret"), std::string::npos) << arg;
        if (c.settingsFile) {
            // The one server, holding the token, in a file of the private folder.
            ASSERT_EQ(launch.files.size(), 1u);
            EXPECT_EQ(launch.files[0].path, c.settingsFile);
            const auto servers = c.agent == Agent::gemini
                                     ? expectGeminiInItsPrivateFolder(launch)
                                     : nlohmann::json::parse(launch.files[0].contents).at("mcpServers");
            ASSERT_EQ(servers.size(), 1u);
            EXPECT_NE(servers.at("quillmere").dump().find("Bearer sha256:secret"), std::string::npos);
        } else {
            // Codex's files hold nothing of the grant.
            for (const auto &file : launch.files)
                EXPECT_EQ(file.contents.find("secret"), std::string::npos) << file.path;
        }
    }
}

TEST(OneShot, ReadsAnswersAndTheAgentsOwnFailures)
{
    const ProcessExit ok{.code = 0, .crashed = false, .stderrTail = {}};
    const struct
    {
        const char *why;
        Agent agent;
        std::string out, err;
        ProcessExit exit;
        OneShotResult expected;
    } cases[] = {
        {"claude answers",
         Agent::claude,
         R"({"type":"result","is_error":false,"result":"Title: Fix login","session_id":"s1","total_cost_usd":0.01,"usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":3}})",
         "",
         ok,
         {true, "Title: Fix login", "",
          AgentRun::Usage{AgentRun::Usage::Scope::reported, 15, 3, std::nullopt, std::nullopt, 0.01}, "s1"}},
        {"claude not logged in (real)",
         Agent::claude,
         fixture("claude-print-not-logged-in.json"),
         "",
         {1, false, {}},
         {false, "", "Not logged in · Please run /login",
          AgentRun::Usage{AgentRun::Usage::Scope::reported, 0, 0, std::nullopt, std::nullopt, 0.0},
          "d5369a8b-04cc-46b5-bccc-a18581e9305c"}},
        {"codex answers",
         Agent::codex,
         "{\"type\":\"thread.started\",\"thread_id\":\"t1\"}\n{\"type\":\"item.completed\",\"item\":{\"id\":\"i\","
         "\"type\":\"agent_message\",\"text\":\"Done\"}}\n"
         "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":24763,\"cached_input_tokens\":24448,\"output_"
         "tokens\":122}}\n",
         "",
         ok,
         {true, "Done", "",
          AgentRun::Usage{AgentRun::Usage::Scope::reported, 24763, 122, std::nullopt, std::nullopt, std::nullopt},
          "t1"}},
        {"codex cut off while retrying (real)",
         Agent::codex,
         fixture("codex-exec-offline.jsonl"),
         "",
         {15, true, {}},
         {false, "", "Codex was ended by signal 15 without an answer.", std::nullopt,
          "01a27470-47ec-7f31-8edc-37e13956b270"}},
        {"gemini answers",
         Agent::gemini,
         R"({"session_id":"g1","response":"Hi","stats":{"models":{"gemini-2.5-pro":{"tokens":{"prompt":7,"candidates":2}}}}})",
         "",
         ok,
         {true, "Hi", "",
          AgentRun::Usage{AgentRun::Usage::Scope::reported, 7, 2, std::nullopt, std::nullopt, std::nullopt}, "g1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(readOneShot(c.agent, c.out, c.err, c.exit), c.expected);
    }
    const auto gemini = readOneShot(Agent::gemini, "", fixture("gemini-print-no-auth.stderr"), {41, false, {}});
    EXPECT_FALSE(gemini.ok);
    EXPECT_EQ(gemini.error.rfind("Please set an Auth method in your ", 0), 0u);
}

TEST(LimitsBook, KeepsTheNewestFiguresPerWindowAndReportsNothingBeforeAnyReport)
{
    LimitsBook book;
    EXPECT_EQ(book.report(), (Json{{"providers", Json::object()}}));
    book.record(Agent::claude, {{{"five_hour", "5-hour limit", 80, "2026-12-14T14:00:00.000Z"}}});
    book.record(Agent::claude, {{{"seven_day", "Weekly limit", 95, std::nullopt}}});
    book.record(Agent::claude, {{{"five_hour", "5-hour limit", 60, "2026-12-14T14:00:00.000Z"}}});
    book.record(Agent::codex, {{{"primary", "5-hour limit", 140, std::nullopt}}});
    EXPECT_EQ(book.report(), Json::parse(R"({"providers":{
        "claude-code":[{"label":"5-hour limit","remaining":60.0,"resetsAt":"2026-12-14T14:00:00.000Z"},{"label":"Weekly limit","remaining":95.0}],
        "codex":[{"label":"5-hour limit","remaining":100.0}]}})"));
}

TEST(AgentCatalog, ShipsDefaultsAndTakesWhatAnAgentReports)
{
    auto catalog = AgentCatalog::load(QUILLMERE_AGENT_CATALOG);
    const auto models = catalog.agentModels();
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models.front().agent, pairwell::PhoneAgent::claude);
    for (Agent agent : kAllAgents)
        EXPECT_FALSE(catalog.efforts(agent).models.empty()) << pairwell::json::textOf(agent);
    EXPECT_EQ(catalog.efforts(Agent::claude).models.front().efforts,
              (std::vector<std::string>{"low", "medium", "high", "xhigh", "max"}));

    catalog.refresh(Agent::codex, {{{"default", "Default", {}}, {"gpt-x", "GPT-X", {"low"}}}});
    catalog.refresh(Agent::gemini, {});
    EXPECT_EQ(catalog.efforts(Agent::codex), (AgentEffortOptions{{{"gpt-x", {"low"}}}}));
    EXPECT_FALSE(catalog.efforts(Agent::gemini).models.empty());
    EXPECT_THROW(AgentCatalog::fromJson(R"({"codex":[{"id":"x"}]})"), pairwell::json::DecodeError);
}

TEST(RuntimeProbe, ReadsTheVersionOutOfEachAgentsAnswer)
{
    const struct
    {
        const char *output;
        std::optional<std::string> version;
    } cases[] = {
        {"2.1.328 (Claude Code)\n", "2.1.328"},
        {"codex-cli 0.169.0\n", "0.169.0"},
        {"0.61.0\n", "0.61.0"},
        {"v1.2.3-beta", "1.2.3"},
        {"gpt5 build 7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseVersion(c.output), c.version) << c.output;
}

} // namespace
} // namespace quillmere::agents
