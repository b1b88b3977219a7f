#include "workspace-service/agents/AgentCatalog.h"

#include <fstream>
#include <sstream>

namespace quillmere::agents {

namespace json = pairwell::json;

AgentCatalog AgentCatalog::fromJson(std::string_view text)
{
    const json::Value value = json::parse(text);
    const json::Path root;
    const json::Object object(value, root);
    AgentCatalog catalog;
    for (Agent agent : kAllAgents)
        catalog.m_models[agent] = object.optional<std::vector<ModelsSignal::Model>>(json::textOf(agent))
                                      .value_or(std::vector<ModelsSignal::Model>{});
    return catalog;
}

AgentCatalog AgentCatalog::load(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return fromJson(text.str());
}

std::vector<pairwell::AgentModelChoice> AgentCatalog::agentModels() const
{
    std::vector<pairwell::AgentModelChoice> out;
    for (Agent agent : kAllAgents) {
        const auto it = m_models.find(agent);
        if (it != m_models.end())
            for (const auto &model : it->second)
                out.push_back({.agent = phoneAgent(agent), .id = model.id, .title = model.title});
    }
    return out;
}

AgentEffortOptions AgentCatalog::efforts(Agent agent) const
{
    AgentEffortOptions options;
    if (const auto it = m_models.find(agent); it != m_models.end())
        for (const auto &model : it->second)
            options.models.push_back({.id = model.id, .efforts = model.efforts});
    return options;
}

void AgentCatalog::refresh(Agent agent, const ModelsSignal &reported)
{
    std::vector<ModelsSignal::Model> models;
    for (const auto &model : reported.models)
        // "default" is the agent's own choice, which the pickers offer already.
        if (!model.id.empty() && model.id != "default")
            models.push_back(model);
    if (!models.empty())
        m_models[agent] = std::move(models);
}

} // namespace quillmere::agents
