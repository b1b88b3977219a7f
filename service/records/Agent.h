#pragma once

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/json/Fields.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

namespace json = pairwell::json;

// The command-line coding agents.
enum class Agent { claude, codex, gemini };

inline constexpr std::array<Agent, 3> kAllAgents{Agent::claude, Agent::codex, Agent::gemini};

constexpr json::EnumTable<Agent, 3> enumTexts(json::Tag<Agent>)
{
    return {{
        {Agent::claude, "claude-code"},
        {Agent::codex, "codex"},
        {Agent::gemini, "gemini"},
    }};
}

// "Claude", "Codex", "Gemini": the agent picker and the brand label show it.
std::string_view displayTitle(Agent agent);
// The bundled image drawn as the agent's mark ("claude-mark"); views fall
// back to the "terminal" icon when it is missing or unreadable.
std::string_view brandImageResource(Agent agent);
inline constexpr std::string_view kAgentBrandFallbackSymbol = "terminal";
// The phone-side case of the same name; the mark view is drawn with it.
pairwell::PhoneAgent phoneAgent(Agent agent);
// A brand label's text: the given title, even an empty one; the agent's
// display title only when no title is given.
std::string brandLabelTitle(Agent agent, const std::optional<std::string> &title);

// How an agent's mark is drawn is the shared theme's `pairwell::QuillmereAgentMark::of`.

// The permission mode agents run under. `automatic` is the stored text "auto"
// (a C++ keyword, so the case takes its display title's name).
enum class AgentPermission { automatic, manual, fullAccess };

inline constexpr std::array<AgentPermission, 3> kAllAgentPermissions{
    AgentPermission::automatic, AgentPermission::manual, AgentPermission::fullAccess};

constexpr json::EnumTable<AgentPermission, 3> enumTexts(json::Tag<AgentPermission>)
{
    return {{
        {AgentPermission::automatic, "auto"},
        {AgentPermission::manual, "manual"},
        {AgentPermission::fullAccess, "full-access"},
    }};
}

std::string_view displayTitle(AgentPermission permission);

// The reply of "get_agent_settings" (JSON null there means no settings).
struct AgentSettings
{
    Agent defaultAgent = Agent::claude;
    std::string workingFolder;
    AgentPermission permissionMode = AgentPermission::automatic;

    friend bool operator==(const AgentSettings &, const AgentSettings &) = default;
};

constexpr auto fieldsOf(json::Tag<AgentSettings>)
{
    using json::field;
    using T = AgentSettings;
    return std::tuple{field("defaultAgent", &T::defaultAgent), field("workingFolder", &T::workingFolder),
                      field("permissionMode", &T::permissionMode)};
}
json::Value encode(const AgentSettings &settings);

// The local agent connection: the reply of "connection_status",
// "set_connection" and "reset_connection_key".
struct Connection
{
    bool enabled = false;
    bool running = false;
    std::optional<std::string> endpoint;
    std::string error;
    std::string configFile;

    friend bool operator==(const Connection &, const Connection &) = default;
};

constexpr auto fieldsOf(json::Tag<Connection>)
{
    using json::field;
    using T = Connection;
    return std::tuple{field("enabled", &T::enabled), field("running", &T::running), field("endpoint", &T::endpoint),
                      field("error", &T::error), field("configFile", &T::configFile)};
}
json::Value encode(const Connection &connection);

} // namespace quillmere
