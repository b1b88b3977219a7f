#include "service/records/Agent.h"

namespace quillmere {

std::string_view displayTitle(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "Claude";
    case Agent::codex:
        return "Codex";
    case Agent::gemini:
        return "Gemini";
    }
    return {};
}

std::string_view brandImageResource(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "claude-mark";
    case Agent::codex:
        return "openai-mark";
    case Agent::gemini:
        return "gemini-mark";
    }
    return {};
}

pairwell::PhoneAgent phoneAgent(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return pairwell::PhoneAgent::claude;
    case Agent::codex:
        return pairwell::PhoneAgent::codex;
    case Agent::gemini:
        return pairwell::PhoneAgent::gemini;
    }
    return pairwell::PhoneAgent::claude;
}

std::string brandLabelTitle(Agent agent, const std::optional<std::string> &title)
{
    return title ? *title : std::string(displayTitle(agent));
}

std::string_view displayTitle(AgentPermission permission)
{
    switch (permission) {
    case AgentPermission::automatic:
        return "Automatic";
    case AgentPermission::manual:
        return "Manual";
    case AgentPermission::fullAccess:
        return "Full access";
    }
    return {};
}

json::Value encode(const AgentSettings &settings)
{
    return json::encodeFields(settings);
}

json::Value encode(const Connection &connection)
{
    return json::encodeFields(connection);
}

} // namespace quillmere
