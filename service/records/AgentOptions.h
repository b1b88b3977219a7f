#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Json.h"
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

AgentOptions decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<AgentOptions>);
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

ConversationAgentOptions decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                                pairwell::json::Tag<ConversationAgentOptions>);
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

AgentEffortOptions::Model decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                                 pairwell::json::Tag<AgentEffortOptions::Model>);
AgentEffortOptions decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                          pairwell::json::Tag<AgentEffortOptions>);
pairwell::json::Value encode(const AgentEffortOptions &options);

} // namespace quillmere
