#pragma once

#include "pairwell/json/Json.h"

#include <string>
#include <vector>

namespace quillmere {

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
