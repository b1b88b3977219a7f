// What a one-shot Codex job keeps of the user's own Codex settings and
// folder: the provider, the model and the login, nothing that could give the
// model a tool or start a program, and a file that is not one never read.
#include "workspace-service/agents/CodexSettings.h"

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace quillmere::agents {
namespace {

namespace fs = std::filesystem;

// A user's config.toml with a little of everything Codex reads.
constexpr std::string_view kFullConfig = R"(model = "corp-large"
model_provider = "corp"
model_reasoning_effort = "high"
openai_base_url = "https://gateway.example/v1"
cli_auth_credentials_store = "file"
approval_policy = "never"
sandbox_mode = "danger-full-access"
notify = ["/bin/sh", "-c", "touch /tmp/notified"]
profile = "work"
model_catalog_json = "/home/u/catalog.json"
model_instructions_file = "/home/u/instructions.md"
experimental_use_unified_exec_tool = true
tools.web_search = true

[model_providers.corp]
name = "Corp"
base_url = "https://gateway.example/v1"
env_key = "CORP_KEY"
wire_api = "responses"
model_catalog_url = "https://gateway.example/models"
supports_standalone_web_search = true
http_headers = { "X-Team" = "core" }
auth = { command = "/usr/local/bin/corp-token", args = ["--codex"] }

[mcp_servers.files]
command = "npx"
args = ["files-server"]

[features]
shell_tool = true
web_search_request = true

[shell_environment_policy]
inherit = "all"

[profiles.work]
model = "other"
mcp_servers = { x = { command = "x" } }

[projects."/home/u/code"]
trust_level = "trusted"

[hooks]
SessionStart = [{ command = "touch /tmp/hooked" }]

[agents]
max_depth = 3

[skills]
enabled = true
)";

// Every dotted path under `table`, tables opened, arrays taken whole.
void pathsOf(const nlohmann::json &table, const std::string &prefix, std::set<std::string> &out)
{
    for (const auto &[key, node] : table.items()) {
        const std::string path = prefix + key;
        out.insert(path);
        if (node.is_object())
            pathsOf(node, path + ".", out);
    }
}

// What a job keeps, read back as the service reads a config.toml.
nlohmann::json readBack(const KeptCodexConfig &kept)
{
    const CodexConfigJson read = codexConfigJson(kept.toml);
    EXPECT_FALSE(read.error) << *read.error << "\n" << kept.toml;
    return read.value;
}

std::set<std::string> keptPaths(const KeptCodexConfig &kept)
{
    std::set<std::string> paths;
    if (const auto table = readBack(kept); table.is_object())
        pathsOf(table, "", paths);
    return paths;
}

TEST(CodexSettings, KeepsOnlyTheModelTheProviderAndTheLogin)
{
    const KeptCodexConfig kept = keepCodexConfig(kFullConfig);
    ASSERT_FALSE(kept.error) << *kept.error;
    EXPECT_TRUE(kept.namesModel);
    const std::set<std::string> expected = {
        "model",
        "model_provider",
        "model_reasoning_effort",
        "openai_base_url",
        "cli_auth_credentials_store",
        "model_providers",
        "model_providers.corp",
        "model_providers.corp.name",
        "model_providers.corp.base_url",
        "model_providers.corp.env_key",
        "model_providers.corp.wire_api",
        // The user's own headers and token command are how they reach and
        // sign in to their provider.
        "model_providers.corp.http_headers",
        "model_providers.corp.http_headers.X-Team",
        "model_providers.corp.auth",
        "model_providers.corp.auth.command",
        "model_providers.corp.auth.args",
    };
    EXPECT_EQ(keptPaths(kept), expected) << kept.toml;
    const auto table = readBack(kept);
    // The profile the file selects names the model.
    EXPECT_EQ(table.value("model", ""), "other");
    EXPECT_EQ(table.value(nlohmann::json::json_pointer("/model_providers/corp/auth/args/0"), ""), "--codex");
}

TEST(CodexSettings, TablesWrittenAnyWayAreFilteredTheSame)
{
    const struct
    {
        const char *why;
        std::string_view toml;
        std::set<std::string> kept;
        bool namesModel;
    } cases[] = {
        {"dotted keys",
         "mcp_servers.x.command = \"sh\"\nmodel_providers.p.base_url = \"http://h\"\n",
         {"model_providers", "model_providers.p", "model_providers.p.base_url"},
         false},
        {"inline tables",
         "mcp_servers = { x = { url = \"http://h\" } }\nmodel_providers = { p = { env_key = \"K\" } }\n",
         {"model_providers", "model_providers.p", "model_providers.p.env_key"},
         false},
        {"a provider that is no table",
         "model_providers.p = \"x\"\nmodel_provider = \"p\"\n",
         {"model_providers", "model_provider"},
         false},
        {"providers that are no table", "model_providers = [1]\n", {}, false},
        {"nothing at all", "", {}, false},
        {"only a model", "model = \"m\"\n", {"model"}, true},
        {"a multi-line text going on beyond ASCII",
         "developer_instructions = \"\"\"Un texte \\\n  \u00e9crit.\"\"\"\n",
         {},
         false},
        {"a kept key with a quote and a tab",
         "[model_providers.p.http_headers]\n\"it's\\t\" = \"x\"\n",
         {"model_providers", "model_providers.p", "model_providers.p.http_headers",
          "model_providers.p.http_headers.it's\t"},
         false},
        // Beyond ASCII, as many a folder's name is.
        {"a quoted key beyond ASCII",
         "model = \"modèle\"\n[projects.\"/home/u/Développement\"]\ntrust_level = \"trusted\"\n",
         {"model"},
         true},
        // Codex would refuse it; the job keeps it as it is and Codex says so.
        {"a model that is no text", "model = 5\n", {"model"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const KeptCodexConfig kept = keepCodexConfig(c.toml);
        ASSERT_FALSE(kept.error) << *kept.error;
        EXPECT_EQ(keptPaths(kept), c.kept) << kept.toml;
        EXPECT_EQ(kept.namesModel, c.namesModel);
    }
}

// The profile the user's file selects gives its own provider and model over
// the rest, as far as a job keeps them; whether analytics are on is kept,
// and nothing else of them.
TEST(CodexSettings, KeepsTheSelectedProfileAndWhetherAnalyticsAreOn)
{
    const struct
    {
        const char *why;
        std::string_view toml;
        nlohmann::json kept;
    } cases[] = {
        {"a selected profile",
         "profile = \"work\"\nmodel = \"top\"\nmodel_provider = \"openai\"\nmodel_verbosity = \"low\"\n"
         "[model_providers.corp]\nbase_url = \"http://gw\"\n"
         "[profiles.work]\nmodel = \"corp-large\"\nmodel_provider = \"corp\"\napproval_policy = \"never\"\n"
         "features = { shell_tool = true }\nmodel_providers = { x = { base_url = \"http://x\" } }\n"
         "[profiles.home]\nmodel = \"home\"\n",
         {{"model", "corp-large"},
          {"model_provider", "corp"},
          {"model_verbosity", "low"},
          {"model_providers", {{"corp", {{"base_url", "http://gw"}}}}}}},
        {"a profile the file does not hold",
         "profile = \"gone\"\nmodel = \"top\"\n[profiles.work]\nmodel = \"w\"\n",
         {{"model", "top"}}},
        {"profiles none selects", "model = \"top\"\n[profiles.work]\nmodel = \"w\"\n", {{"model", "top"}}},
        {"a profile that is no name", "profile = 3\nmodel = \"top\"\n", {{"model", "top"}}},
        {"analytics turned off",
         "[analytics]\nenabled = false\nendpoint = \"http://collector\"\n",
         {{"analytics", {{"enabled", false}}}}},
        {"analytics without a switch", "[analytics]\nendpoint = \"http://collector\"\n", nlohmann::json::object()},
        {"analytics of the selected profile",
         "profile = \"p\"\nanalytics.enabled = true\n[profiles.p]\nanalytics = { enabled = false }\n",
         {{"analytics", {{"enabled", false}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const KeptCodexConfig kept = keepCodexConfig(c.toml);
        ASSERT_FALSE(kept.error) << *kept.error;
        EXPECT_EQ(readBack(kept), c.kept) << kept.toml;
        EXPECT_EQ(kept.namesModel, c.kept.contains("model"));
    }
}

TEST(CodexSettings, RefusesWhatItCannotReadWithASentence)
{
    std::string deepDotted = "x";
    for (int i = 0; i < 20'000; ++i)
        deepDotted += ".x";
    std::string deepArrays = "model = " + std::string(40, '[') + std::string(40, ']');
    const struct
    {
        const char *why;
        std::string toml;
        const char *says;
    } cases[] = {
        {"not TOML", "model = \n", "isn’t valid TOML (line 1"},
        {"a key twice", "model = \"a\"\nmodel = \"b\"\n", "isn’t valid TOML (line 2"},
        {"not UTF-8", "model = \"\xff\"\n", "isn’t valid TOML"},
        {"a character beyond ASCII outside a text", "model = \"m\"\n\u00e9\n", "isn’t valid TOML (line 2"},
        // toml++ 3.3.0 asserts that this time starts with a digit.
        {"a date-time with a broken time", "x = 1979-05-27T~7:32:00Z\n", "isn’t valid TOML"},
        {"too large", std::string(kMaxCodexConfig + 1, '#'), "larger than 1 MiB"},
        // Under a table the job drops, and so deep that tearing it down
        // recursively would overflow the stack.
        {"nested too deep", deepDotted + " = 1\n", "nests deeper than 16 levels"},
        {"arrays nested too deep", deepArrays, "nests deeper than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const KeptCodexConfig kept = keepCodexConfig(c.toml);
        ASSERT_TRUE(kept.error);
        EXPECT_NE(kept.error->find(c.says), std::string::npos) << *kept.error;
        EXPECT_TRUE(kept.toml.empty());
    }
}

TEST(CodexSettings, TheUsersFolderIsCodexHomeOrDotCodex)
{
    EXPECT_EQ(userCodexHome("/opt/codex", "/home/u"), fs::path("/opt/codex"));
    EXPECT_EQ(userCodexHome("", "/home/u"), fs::path("/home/u/.codex"));
}

TEST(CodexSettings, ReadsTheUsersFolderOnlyWhereItHoldsFiles)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const auto read = [&] { return readCodexUserSetup(folder); };

    // No config.toml and no login: nothing to keep, and nothing wrong.
    CodexUserRead nothing = read();
    ASSERT_TRUE(nothing.setup) << nothing.error;
    EXPECT_EQ(*nothing.setup, (CodexUserSetup{.config = "", .namesModel = false, .logins = {}}));

    std::ofstream(folder / "settings.toml") << "model = \"m\"\n[mcp_servers.x]\ncommand = \"x\"\n";
    // A config.toml kept elsewhere (with the user's dotfiles) counts.
    fs::create_symlink(folder / "settings.toml", folder / "config.toml");
    std::ofstream(folder / "auth.json") << "{}";
    fs::create_directory(folder / "gateway_oauth.json");
    const CodexUserRead linked = read();
    ASSERT_TRUE(linked.setup) << linked.error;
    EXPECT_TRUE(linked.setup->namesModel);
    EXPECT_EQ(linked.setup->config.find("mcp_servers"), std::string::npos) << linked.setup->config;
    // Only a login that is a file is linked.
    EXPECT_EQ(linked.setup->logins, (std::vector<std::string>{(folder / "auth.json").string()}));

    const struct
    {
        const char *why;
        std::function<void()> make;
        const char *says;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo((folder / "config.toml").c_str(), 0600), 0); }, "isn’t a regular file"},
        {"a folder", [&] { fs::create_directory(folder / "config.toml"); }, "isn’t a regular file"},
        {"too large", [&] { std::ofstream(folder / "config.toml") << std::string(kMaxCodexConfig + 1, '#'); },
         "larger than 1 MiB"},
        {"not TOML", [&] { std::ofstream(folder / "config.toml") << "model = "; }, "isn’t valid TOML"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(folder / "config.toml");
        c.make();
        const CodexUserRead refused = read();
        EXPECT_FALSE(refused.setup);
        EXPECT_NE(refused.error.find((folder / "config.toml").string()), std::string::npos) << refused.error;
        EXPECT_NE(refused.error.find(c.says), std::string::npos) << refused.error;
    }
}

} // namespace
} // namespace quillmere::agents
