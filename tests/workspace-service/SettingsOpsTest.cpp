#include "tests/workspace-service/ServiceFixture.h"
#include "workspace-service/Backups.h"

#include <fstream>


namespace quillmere::workspace::test {
namespace {

Value entry(const char *agent, const char *id, const char *title, bool hidden)
{
    return {{"agent", agent}, {"id", id}, {"title", title}, {"hidden", hidden}};
}

// A service whose built-in model catalogue is a small file of its own.
class ModelCatalogTest : public ServiceTest
{
protected:
    void configure(WorkspaceService::Options &options) override
    {
        const auto file = profile.parent_path() / "agent-catalog.json";
        std::ofstream(file) << R"({"claude-code": [{"id": "opus", "title": "Opus", "efforts": []}],
            "codex": [{"id": "gpt-5", "title": "GPT-5", "efforts": []}, {"id": "gpt-5-mini", "title": "Mini", "efforts": []}],
            "gemini": [{"id": "flash", "title": "Flash", "efforts": []}]})";
        options.catalogFile = file;
    }
};

TEST_F(ModelCatalogTest, TheModelCatalogAppliesTheWholeOverrideSet)
{
    const Value first = ok("get_agent_models");
    const Value defaults = first["defaults"];
    ASSERT_FALSE(defaults.empty());
    EXPECT_EQ(first["models"], defaults) << "no overrides yet";
    EXPECT_EQ(first["overrides"], Value::array());
    const std::int64_t revision = first["catalogRevision"];
    const std::string codexFirst = [&] {
        for (const auto &d : defaults)
            if (d["agent"] == "codex")
                return d["id"].get<std::string>();
        return std::string();
    }();
    ASSERT_FALSE(codexFirst.empty());

    const struct
    {
        const char *why;
        Value overrides;
    } refused[] = {
        {"an unknown agent", Value::array({entry("copilot", "x", "X", false)})},
        {"a blank id", Value::array({entry("codex", "  ", "X", false)})},
        {"a blank title", Value::array({entry("codex", "x", " \n", false)})},
        {"one id twice for one agent",
         Value::array({entry("codex", "x", "X", false), entry("codex", " x", "Y", true)})},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(error("set_agent_models", {{"expectedCatalogRevision", revision}, {"overrides", c.overrides},
                                             {"requestKey", std::string("k-") + c.why}})["code"],
                  "INVALID_ARGUMENT");
    }
    EXPECT_EQ(ok("get_agent_models")["catalogRevision"], revision) << "a refusal changes nothing";

    const Value set = Value::array({entry("codex", codexFirst.c_str(), "Renamed", false),
                                    entry("gemini", "custom-b", "Custom B", false),
                                    entry("gemini", "custom-a", "Custom A", false),
                                    entry("claude-code", "opus", "Opus", true)});
    auto out = handle("set_agent_models", {{"expectedCatalogRevision", revision}, {"overrides", set},
                                           {"requestKey", "mac:1"}});
    ASSERT_TRUE(out.data);
    EXPECT_TRUE(out.events.changed);
    const Value after = *out.data;
    EXPECT_EQ(after["catalogRevision"], revision + 1);
    EXPECT_EQ(after["overrides"], set);
    std::vector<std::string> gemini;
    bool opusShown = false;
    for (const auto &m : after["models"]) {
        if (m["agent"] == "codex" && m["id"] == codexFirst) {
            EXPECT_EQ(m["title"], "Renamed");
        }
        if (m["agent"] == "gemini")
            gemini.push_back(m["id"].get<std::string>());
        opusShown = opusShown || (m["agent"] == "claude-code" && m["id"] == "opus");
    }
    EXPECT_FALSE(opusShown) << "hidden";
    ASSERT_GE(gemini.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(gemini.end() - 2, gemini.end()),
              (std::vector<std::string>{"custom-b", "custom-a"}))
        << "custom models follow the defaults in override order";
    EXPECT_EQ(ok("native_agent_options")["agentModels"], after["models"]) << "the Send sheet reads the same list";

    EXPECT_EQ(error("set_agent_models", {{"expectedCatalogRevision", revision}, {"overrides", Value::array()},
                                         {"requestKey", "mac:2"}})["code"],
              "CONFLICT");
}


std::vector<std::filesystem::path> filesIn(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        out.push_back(entry.path());
    return out;
}

TEST_F(ServiceTest, DailyBackupsAreConfiguredRunOncePerDayAndAnnounced)
{
    const Value off = ok("native_daily_status");
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(off["usesDefaultFolder"], true);
    EXPECT_FALSE(off.contains("lastBackupAt") && !off["lastBackupAt"].is_null());
    EXPECT_EQ(runDailyBackup(profile), 0) << "the daily mode with backups off";
    EXPECT_TRUE(filesIn(off["folder"].get<std::string>()).empty()) << "and leaves no file";
    EXPECT_FALSE(service->runDueDailyBackup().events.backupChanged) << "nothing is due while off";

    const std::filesystem::path chosen = profile.parent_path() / "chosen";
    std::filesystem::create_directories(chosen);
    const struct
    {
        const char *why;
        Value input;
    } refused[] = {
        {"a missing folder", {{"folder", (profile.parent_path() / "missing").string()}}},
        {"a relative folder", {{"folder", "backups"}}},
        {"a file", {{"folder", (profile / "quillmere.sqlite").string()}}},
        {"nothing to change", Value::object()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(error("native_daily_configure", c.input)["code"], "INVALID_ARGUMENT");
    }
    auto configured = handle("native_daily_configure", {{"folder", chosen.string()}});
    ASSERT_TRUE(configured.data);
    EXPECT_TRUE(configured.events.backupChanged);
    EXPECT_EQ((*configured.data)["folder"], chosen.string());
    EXPECT_EQ((*configured.data)["usesDefaultFolder"], false);
    EXPECT_EQ((*configured.data)["enabled"], false) << "a folder does not switch backups on";
    EXPECT_EQ(ok("native_daily_configure", {{"enabled", true}})["enabled"], true);

    auto due = service->runDueDailyBackup();
    ASSERT_TRUE(due.data);
    EXPECT_TRUE(due.events.backupChanged);
    const auto written = filesIn(chosen);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.front().filename().string().starts_with("Quillmere Daily Backup "));
    EXPECT_TRUE((*due.data)["lastBackupAt"].is_string());
    EXPECT_FALSE(service->runDueDailyBackup().events.backupChanged) << "today's backup exists";
    EXPECT_EQ(runDailyBackup(profile), 0);
    EXPECT_EQ(filesIn(chosen).size(), 1u) << "the daily mode too finds today's backup";

    const Value defaulted = ok("native_daily_configure", {{"folder", nullptr}});
    EXPECT_EQ(defaulted["usesDefaultFolder"], true);
    EXPECT_EQ(error("native_daily_configure", {{"folder", "backups"}})["message"],
              "Choose a folder that exists and that Quillmere can write to for daily backups.");
}

TEST_F(ServiceTest, TheEarlierWorkspaceIsNeverImportedOnAGuess)
{
    EXPECT_EQ(error("native_preview_electron", Value::object())["message"],
              "No earlier Quillmere workspace was found on this computer.");
    const auto folder = profile.parent_path() / "Quillmere Prototype";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "quillmere.sqlite") << std::string("SQLite format 3\0", 16);
    EXPECT_EQ(error("native_preview_electron", Value::object())["code"], "NOT_SUPPORTED");
}

} // namespace
} // namespace quillmere::workspace::test
