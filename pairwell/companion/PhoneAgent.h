#pragma once

#include "pairwell/json/Json.h"

#include <array>
#include <string_view>
#include <utility>

namespace pairwell {

// The phone-side agent enumeration; its wire values match the service's agents.
enum class PhoneAgent { claude, codex, gemini };

inline constexpr std::array<PhoneAgent, 3> kAllPhoneAgents{PhoneAgent::claude, PhoneAgent::codex, PhoneAgent::gemini};

constexpr json::EnumTable<PhoneAgent, 3> enumTexts(json::Tag<PhoneAgent>)
{
    return {{
        {PhoneAgent::claude, "claude-code"},
        {PhoneAgent::codex, "codex"},
        {PhoneAgent::gemini, "gemini"},
    }};
}

} // namespace pairwell
