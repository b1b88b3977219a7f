#include "service/records/Agent.h"

#include "service/records/RecordEncoding.h"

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

AgentSettings decode(const json::Value &v, const json::Path &p, json::Tag<AgentSettings>)
{
    const json::Object o(v, p);
    return AgentSettings{
        .defaultAgent = o.required<Agent>("defaultAgent"),
        .workingFolder = o.required<std::string>("workingFolder"),
        .permissionMode = o.required<AgentPermission>("permissionMode"),
    };
}

json::Value encode(const AgentSettings &settings)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "defaultAgent", json::encode(settings.defaultAgent));
    put(o, "workingFolder", settings.workingFolder);
    put(o, "permissionMode", json::encode(settings.permissionMode));
    return o;
}

Connection decode(const json::Value &v, const json::Path &p, json::Tag<Connection>)
{
    const json::Object o(v, p);
    return Connection{
        .enabled = o.required<bool>("enabled"),
        .running = o.required<bool>("running"),
        .endpoint = o.optional<std::string>("endpoint"),
        .error = o.required<std::string>("error"),
        .configFile = o.required<std::string>("configFile"),
    };
}

json::Value encode(const Connection &connection)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "enabled", connection.enabled);
    put(o, "running", connection.running);
    put(o, "endpoint", connection.endpoint);
    put(o, "error", connection.error);
    put(o, "configFile", connection.configFile);
    return o;
}

} // namespace quillmere
