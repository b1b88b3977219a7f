// The user's Codex config.toml as a one-shot Codex job keeps it: refused
// with a sentence, or kept as TOML that reads back, holds only the settings
// a job may keep, and is kept again unchanged.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/agents/CodexSettings.h"
#include "workspace-service/agents/Toml.h"

using namespace quillmere::fuzz;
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
    const auto parsed = toml::parse(kept.toml);
    if (!parsed)
        fault("codex_config", "what was kept is not TOML");
    for (const auto key : kNeverKept)
        if (parsed.table().contains(key))
            fault("codex_config", "a setting that is never kept was kept");
    if (const auto *providers = parsed.table()["model_providers"].as_table())
        for (const auto &[name, provider] : *providers)
            if (!provider.is_table() || provider.as_table()->contains("model_catalog_url"))
                fault("codex_config", "a provider kept more than it may");
    if (kept.namesModel != parsed.table()["model"].is_string())
        fault("codex_config", "the model named is not the model kept");
    if (keepCodexConfig(kept.toml) != kept)
        fault("codex_config", "what was kept is not kept again unchanged");
    return 0;
}
