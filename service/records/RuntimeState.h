#pragma once

#include "pairwell/json/Fields.h"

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

constexpr auto fieldsOf(pairwell::json::Tag<RuntimeState>)
{
    using pairwell::json::field;
    using T = RuntimeState;
    return std::tuple{field("installed", &T::installed)};
}
json::Value encode(const RuntimeState &state);

} // namespace quillmere
