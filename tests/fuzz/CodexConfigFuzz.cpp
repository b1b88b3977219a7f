// The user's Codex config.toml as a one-shot Codex job keeps it: refused
// with a sentence, or kept as TOML that reads back, holds only the settings
// a job may keep, and is kept again unchanged.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/agents/CodexSettings.h"

using namespace quillmere::fuzz;
using quillmere::agents::codexConfigJson;
using quillmere::agents::keepCodexConfig;

namespace {

// What no kept file may hold: each of these gives the model a tool or
// starts a program.
constexpr std::string_view kNeverKept[] = {"mcp_servers", "features",
                                           "tools",       "notify",
                                           "hooks",       "shell_environment_policy",
                                           "profiles",    "profile",
                                           "projects",    "model_catalog_json",
                                           "apps",        "plugins",
                                           "skills",      "agents"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto kept = keepCodexConfig(text(data, size));
    if (kept.error) {
        if (!kept.toml.empty() || kept.namesModel)
            fault("codex_config", "a refused file kept something");
        return 0;
    }
    // Read back as the service reads a user's file.
    const auto read = codexConfigJson(kept.toml);
    if (read.error || !read.value.is_object())
        fault("codex_config", "what was kept is not TOML");
    const auto &table = read.value;
    for (const auto key : kNeverKept)
        if (table.contains(key))
            fault("codex_config", "a setting that is never kept was kept");
    if (const auto providers = table.find("model_providers"); providers != table.end() && providers->is_object())
        for (const auto &[name, provider] : providers->items())
            if (!provider.is_object() || provider.contains("model_catalog_url"))
                fault("codex_config", "a provider kept more than it may");
    if (const auto analytics = table.find("analytics"); analytics != table.end())
        if (!analytics->is_object() || analytics->size() != 1 || !analytics->contains("enabled"))
            fault("codex_config", "more of the analytics settings than whether they are on was kept");
    if (kept.namesModel != (table.contains("model") && table["model"].is_string()))
        fault("codex_config", "the model named is not the model kept");
    if (keepCodexConfig(kept.toml) != kept)
        fault("codex_config", "what was kept is not kept again unchanged");
    return 0;
}
