#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Fields.h"
#include "service/records/Agent.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Reply of "native_agent_options" as the Send sheet reads it: every key
// required.
struct AgentOptions
{
    pairwell::PhoneAgent defaultAgent = pairwell::PhoneAgent::claude;
    std::vector<pairwell::PhoneAgent> availableAgents; // in the order shown
    std::vector<pairwell::AgentModelChoice> agentModels;
    bool needsSetup = false;
    std::string workingFolder; // possibly empty

    friend bool operator==(const AgentOptions &, const AgentOptions &) = default;
};

constexpr auto fieldsOf(json::Tag<AgentOptions>)
{
    using json::field;
    using T = AgentOptions;
    return std::tuple{field("defaultAgent", &T::defaultAgent), field("availableAgents", &T::availableAgents),
                      field("agentModels", &T::agentModels), field("needsSetup", &T::needsSetup),
                      field("workingFolder", &T::workingFolder)};
}
pairwell::json::Value encode(const AgentOptions &options);

// The same reply as the task conversation reads it, with the optional
// features the service supports; only an explicit true counts as supported.
struct ConversationAgentOptions
{
    Agent defaultAgent = Agent::claude;
    std::vector<Agent> availableAgents;
    std::vector<pairwell::AgentModelChoice> agentModels;
    std::optional<bool> supportsTaskIsolation;
    std::optional<bool> supportsProviderHandoff;
    std::optional<bool> supportsCodexSteering;
    std::optional<bool> supportsAgentCouncil;
    std::optional<bool> supportsAgentActions;
    std::optional<bool> supportsTaskText;
    std::optional<bool> supportsCodexGoals;
    std::optional<std::string> workingFolder;

    friend bool operator==(const ConversationAgentOptions &, const ConversationAgentOptions &) = default;
};

constexpr auto fieldsOf(json::Tag<ConversationAgentOptions>)
{
    using json::field;
    using T = ConversationAgentOptions;
    return std::tuple{field("defaultAgent", &T::defaultAgent),
                      field("availableAgents", &T::availableAgents),
                      field("agentModels", &T::agentModels),
                      field("supportsTaskIsolation", &T::supportsTaskIsolation),
                      field("supportsProviderHandoff", &T::supportsProviderHandoff),
                      field("supportsCodexSteering", &T::supportsCodexSteering),
                      field("supportsAgentCouncil", &T::supportsAgentCouncil),
                      field("supportsAgentActions", &T::supportsAgentActions),
                      field("supportsTaskText", &T::supportsTaskText),
                      field("supportsCodexGoals", &T::supportsCodexGoals),
                      field("workingFolder", &T::workingFolder)};
}
pairwell::json::Value encode(const ConversationAgentOptions &options);

// Reply of "native_agent_efforts": the reasoning-effort values per model.
struct AgentEffortOptions
{
    struct Model
    {
        std::string id;
        std::vector<std::string> efforts; // in the service's order

        friend bool operator==(const Model &, const Model &) = default;
    };
    std::vector<Model> models;

    friend bool operator==(const AgentEffortOptions &, const AgentEffortOptions &) = default;
};

constexpr auto fieldsOf(json::Tag<AgentEffortOptions::Model>)
{
    using json::field;
    using T = AgentEffortOptions::Model;
    return std::tuple{field("id", &T::id), field("efforts", &T::efforts)};
}
constexpr auto fieldsOf(json::Tag<AgentEffortOptions>)
{
    using json::field;
    using T = AgentEffortOptions;
    return std::tuple{field("models", &T::models)};
}
pairwell::json::Value encode(const AgentEffortOptions &options);

} // namespace quillmere
