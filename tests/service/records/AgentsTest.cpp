#include "service/records/Agent.h"
#include "service/records/RuntimeState.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::PhoneAgent;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

TEST(AgentValues, DecodeOnlyExactStoredTexts)
{
    for (const Agent agent : kAllAgents)
        EXPECT_EQ(decodeAs<Agent>(pairwell::json::encode(agent)), agent);
    for (const AgentPermission permission : kAllAgentPermissions)
        EXPECT_EQ(decodeAs<AgentPermission>(pairwell::json::encode(permission)), permission);
    EXPECT_EQ(decodeAs<Agent>(Value("claude-code")), Agent::claude);
    EXPECT_EQ(decodeAs<AgentPermission>(Value("full-access")), AgentPermission::fullAccess);
    EXPECT_EQ(decodeAs<AgentPermission>(Value("auto")), AgentPermission::automatic);

    for (const char *bad : {"claude", "Claude-code", "CODEX", "gemini ", ""})
        EXPECT_THROW(decodeAs<Agent>(Value(bad)), DecodeError) << bad;
    for (const char *bad : {"fullAccess", "Auto", "automatic"})
        EXPECT_THROW(decodeAs<AgentPermission>(Value(bad)), DecodeError) << bad;
    EXPECT_THROW(decodeAs<Agent>(Value(1)), DecodeError);
    EXPECT_EQ(json::valueOf<Agent>("aider"), std::nullopt);
}

TEST(AgentValues, BrandFacts)
{
    const struct
    {
        Agent agent;
        const char *title;
        const char *image;
        PhoneAgent phone;
    } cases[] = {
        {Agent::claude, "Claude", "claude-mark", PhoneAgent::claude},
        {Agent::codex, "Codex", "openai-mark", PhoneAgent::codex},
        {Agent::gemini, "Gemini", "gemini-mark", PhoneAgent::gemini},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayTitle(c.agent), c.title);
        EXPECT_EQ(brandImageResource(c.agent), c.image);
        EXPECT_EQ(phoneAgent(c.agent), c.phone);
        EXPECT_EQ(json::textOf(c.phone), json::textOf(c.agent));
    }
    EXPECT_EQ(brandLabelTitle(Agent::codex, std::nullopt), "Codex");
    EXPECT_EQ(brandLabelTitle(Agent::codex, std::string()), "");
    EXPECT_EQ(brandLabelTitle(Agent::codex, std::string("Reviewer")), "Reviewer");
    EXPECT_EQ(displayTitle(AgentPermission::fullAccess), "Full access");
}

TEST(AgentSettingsAndConnection, DecodeStrictlyAndReadBack)
{
    const Value settings = parse(R"({"defaultAgent":"codex","workingFolder":"/w","permissionMode":"manual","x":1})");
    const AgentSettings expected{
        .defaultAgent = Agent::codex, .workingFolder = "/w", .permissionMode = AgentPermission::manual};
    EXPECT_EQ(decodeAs<AgentSettings>(settings), expected);
    EXPECT_EQ(decodeAs<AgentSettings>(encode(expected)), expected);
    EXPECT_EQ(decodeAs<std::optional<AgentSettings>>(Value(nullptr)), std::nullopt);

    const Value connection = parse(R"({"enabled":true,"running":false,"error":"","configFile":"/c.json"})");
    const Connection bare = decodeAs<Connection>(connection);
    EXPECT_FALSE(bare.endpoint.has_value());
    Value withNullEndpoint = connection;
    withNullEndpoint["endpoint"] = nullptr;
    EXPECT_EQ(decodeAs<Connection>(withNullEndpoint), bare);
    Connection full = bare;
    full.endpoint = "http://127.0.0.1:7777/mcp";
    EXPECT_EQ(decodeAs<Connection>(encode(full)), full);

    const struct
    {
        const Value *base;
        const char *key;
        Value value;
        bool erase;
    } cases[] = {
        {&settings, "defaultAgent", Value("claude"), false}, {&settings, "permissionMode", Value("fullAccess"), false},
        {&settings, "workingFolder", Value(nullptr), false}, {&settings, "defaultAgent", Value(), true},
        {&connection, "error", Value(nullptr), false},       {&connection, "error", Value(), true},
        {&connection, "enabled", Value(1), false},           {&connection, "running", Value("false"), false},
        {&connection, "configFile", Value(), true},          {&connection, "endpoint", Value(80), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Value v = *c.base;
        if (c.erase)
            v.erase(c.key);
        else
            v[c.key] = c.value;
        if (c.base == &settings)
            EXPECT_THROW(decodeAs<AgentSettings>(v), DecodeError);
        else
            EXPECT_THROW(decodeAs<Connection>(v), DecodeError);
    }
}

TEST(RuntimeStates, EveryEntryNeedsABooleanInstalled)
{
    const RuntimeStates states = decodeAs<RuntimeStates>(
        parse(R"({"codex":{"installed":true,"path":"/usr/bin/codex"},"gemini":{"installed":false}})"));
    EXPECT_EQ(states, (RuntimeStates{{"codex", {.installed = true}}, {"gemini", {.installed = false}}}));
    EXPECT_FALSE(states.contains("claude-code")) << "an agent left out stays unknown";

    for (const char *bad : {R"({"codex":{}})", R"({"codex":{"installed":null}})", R"({"codex":{"installed":"yes"}})",
                            R"({"codex":true})", "null", "[]"})
        EXPECT_THROW(decodeAs<RuntimeStates>(parse(bad)), DecodeError) << bad;
}
