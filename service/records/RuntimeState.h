#pragma once

#include "pairwell/json/Json.h"

#include <map>
#include <string>

namespace quillmere {

namespace json = pairwell::json;

// One agent's command-line tool as the service sees it: the entry of
// "agent_runtime_status" under the agent's stored text.
struct RuntimeState
{
    bool installed = false;

    friend bool operator==(const RuntimeState &, const RuntimeState &) = default;
};

// The reply of "agent_runtime_status", keyed by the agents' stored texts. An
// agent the service left out is unknown, which is not the same as missing.
using RuntimeStates = std::map<std::string, RuntimeState>;

RuntimeState decode(const json::Value &v, const json::Path &p, json::Tag<RuntimeState>);
json::Value encode(const RuntimeState &state);

} // namespace quillmere
