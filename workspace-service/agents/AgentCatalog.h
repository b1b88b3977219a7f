#pragma once

// The models and reasoning efforts each agent offers: built-in defaults
// shipped as `share/quillmere/service/agent-catalog.json`, replaced per agent
// by what a running agent reports (Claude's initialize answer, Codex's model
// list). Behind "native_agent_options" and "native_agent_efforts".

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Fields.h"
#include "service/records/Agent.h"
#include "service/records/AgentOptions.h"
#include "workspace-service/agents/RunSignal.h"

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace quillmere::agents {

// A model as the catalogue lists it.
constexpr auto fieldsOf(pairwell::json::Tag<ModelsSignal::Model>)
{
    using pairwell::json::field;
    using T = ModelsSignal::Model;
    return std::tuple{field("id", &T::id), field("title", &T::title), field("efforts", &T::efforts)};
}

class AgentCatalog
{
public:
    // Throws `pairwell::json::DecodeError` when the file is not a catalogue.
    static AgentCatalog fromJson(std::string_view text);
    static AgentCatalog load(const std::filesystem::path &file);

    // Every agent's models, Claude's first, in the catalogue's order.
    std::vector<pairwell::AgentModelChoice> agentModels() const;
    AgentEffortOptions efforts(Agent agent) const;
    // What an agent reported replaces its list; an empty report keeps it.
    void refresh(Agent agent, const ModelsSignal &reported);

private:
    std::map<Agent, std::vector<ModelsSignal::Model>> m_models;
};

} // namespace quillmere::agents
