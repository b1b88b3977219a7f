#include "service/records/AgentOptions.h"

namespace quillmere {

using pairwell::AgentModelChoice;
using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
using pairwell::json::Value;

namespace {

Value modelsJson(const std::vector<AgentModelChoice> &models)
{
    Value out = Value::array();
    for (const auto &m : models)
        out.push_back(pairwell::encode(m));
    return out;
}

} // namespace

AgentOptions decode(const Value &v, const Path &p, Tag<AgentOptions>)
{
    const Object o(v, p);
    return AgentOptions{.defaultAgent = o.required<pairwell::PhoneAgent>("defaultAgent"),
                        .availableAgents = o.required<std::vector<pairwell::PhoneAgent>>("availableAgents"),
                        .agentModels = o.required<std::vector<AgentModelChoice>>("agentModels"),
                        .needsSetup = o.required<bool>("needsSetup"),
                        .workingFolder = o.required<std::string>("workingFolder")};
}

Value encode(const AgentOptions &options)
{
    Value agents = Value::array();
    for (const auto a : options.availableAgents)
        agents.push_back(pairwell::json::encode(a));
    return Value{{"defaultAgent", pairwell::json::encode(options.defaultAgent)},
                 {"availableAgents", std::move(agents)},
                 {"agentModels", modelsJson(options.agentModels)},
                 {"needsSetup", options.needsSetup},
                 {"workingFolder", options.workingFolder}};
}

ConversationAgentOptions decode(const Value &v, const Path &p, Tag<ConversationAgentOptions>)
{
    const Object o(v, p);
    return ConversationAgentOptions{.defaultAgent = o.required<Agent>("defaultAgent"),
                                    .availableAgents = o.required<std::vector<Agent>>("availableAgents"),
                                    .agentModels = o.required<std::vector<AgentModelChoice>>("agentModels"),
                                    .supportsTaskIsolation = o.optional<bool>("supportsTaskIsolation"),
                                    .supportsProviderHandoff = o.optional<bool>("supportsProviderHandoff"),
                                    .supportsCodexSteering = o.optional<bool>("supportsCodexSteering"),
                                    .supportsAgentCouncil = o.optional<bool>("supportsAgentCouncil"),
                                    .supportsAgentActions = o.optional<bool>("supportsAgentActions"),
                                    .supportsTaskText = o.optional<bool>("supportsTaskText"),
                                    .supportsCodexGoals = o.optional<bool>("supportsCodexGoals"),
                                    .workingFolder = o.optional<std::string>("workingFolder")};
}

Value encode(const ConversationAgentOptions &options)
{
    Value agents = Value::array();
    for (const auto a : options.availableAgents)
        agents.push_back(json::encode(a));
    Value v{{"defaultAgent", json::encode(options.defaultAgent)},
            {"availableAgents", std::move(agents)},
            {"agentModels", modelsJson(options.agentModels)}};
    const std::pair<const char *, const std::optional<bool> *> flags[] = {
        {"supportsTaskIsolation", &options.supportsTaskIsolation},
        {"supportsProviderHandoff", &options.supportsProviderHandoff},
        {"supportsCodexSteering", &options.supportsCodexSteering},
        {"supportsAgentCouncil", &options.supportsAgentCouncil},
        {"supportsAgentActions", &options.supportsAgentActions},
        {"supportsTaskText", &options.supportsTaskText},
        {"supportsCodexGoals", &options.supportsCodexGoals},
    };
    for (const auto &[key, flag] : flags)
        if (*flag)
            v[key] = **flag;
    if (options.workingFolder)
        v["workingFolder"] = *options.workingFolder;
    return v;
}

AgentEffortOptions::Model decode(const Value &v, const Path &p, Tag<AgentEffortOptions::Model>)
{
    const Object o(v, p);
    return AgentEffortOptions::Model{.id = o.required<std::string>("id"),
                                     .efforts = o.required<std::vector<std::string>>("efforts")};
}

AgentEffortOptions decode(const Value &v, const Path &p, Tag<AgentEffortOptions>)
{
    return AgentEffortOptions{.models = Object(v, p).required<std::vector<AgentEffortOptions::Model>>("models")};
}

Value encode(const AgentEffortOptions &options)
{
    Value models = Value::array();
    for (const auto &m : options.models)
        models.push_back(Value{{"id", m.id}, {"efforts", m.efforts}});
    return Value{{"models", std::move(models)}};
}

} // namespace quillmere
