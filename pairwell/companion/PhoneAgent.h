#pragma once

#include "pairwell/json/Json.h"

#include <array>
#include <string_view>
#include <utility>

namespace pairwell {

// The phone-side agent enumeration; its wire values match the service's agents.
enum class PhoneAgent { claude, codex, gemini };

inline constexpr std::array<PhoneAgent, 3> kAllPhoneAgents{PhoneAgent::claude, PhoneAgent::codex, PhoneAgent::gemini};

inline constexpr std::array<std::pair<PhoneAgent, std::string_view>, 3> kPhoneAgentTexts{{
    {PhoneAgent::claude, "claude-code"},
    {PhoneAgent::codex, "codex"},
    {PhoneAgent::gemini, "gemini"},
}};

inline std::string_view wireValue(PhoneAgent agent)
{
    return json::enumText(agent, kPhoneAgentTexts);
}

inline PhoneAgent decode(const json::Value &v, const json::Path &p, json::Tag<PhoneAgent>)
{
    return json::decodeEnum(v, p, kPhoneAgentTexts);
}

inline json::Value encode(PhoneAgent agent)
{
    return std::string(wireValue(agent));
}

} // namespace pairwell
