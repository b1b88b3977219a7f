#pragma once

#include "service/records/SettingsRecords.h"
#include "workspace-service/Context.h"

#include <vector>

namespace quillmere::workspace {

// What each agent offers once the stored overrides apply to the built-in
// defaults: per agent (Claude, Codex, Gemini), the defaults in their order
// without hidden ones and with renames, then custom models in override
// order. Every list of models the service hands out is this one.
std::vector<pairwell::AgentModelChoice> applyOverrides(const std::vector<pairwell::AgentModelChoice> &defaults,
                                                       const std::vector<ModelOverride> &overrides);
std::vector<pairwell::AgentModelChoice> agentModels(Ctx &ctx);

} // namespace quillmere::workspace
