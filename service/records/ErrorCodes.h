#pragma once

// The code of every error the app reads: the workspace service's, from the
// wire's one list, and those the app makes itself. A code this version does
// not know still reaches the app as text (`ServiceFailure::code`).

#include "pairwell/WireErrorCodes.h"

namespace quillmere::error_code {

// Answered by the workspace service.
using namespace pairwell::error_code;

// Made by the app itself.
inline constexpr Code serviceClosed{"SERVICE_CLOSED"};
inline constexpr Code serviceTimeout{"SERVICE_TIMEOUT"};
inline constexpr Code bundle{"BUNDLE"}; // the service's runtime or resources are missing
inline constexpr Code legacyProfile{"LEGACY_PROFILE"};
inline constexpr Code profileAccess{"PROFILE_ACCESS"};
inline constexpr Code profileOpen{"PROFILE_OPEN"}; // another window has this profile open
inline constexpr Code image{"IMAGE"};              // an image the user chose cannot be attached

// The agent cannot work until the user sets something up: the agent itself,
// its setup, or the agent connection.
constexpr bool isAgentSetupCode(std::string_view code)
{
    return code == agentSetupRequired || code == agentNotInstalled || code == mcpDisabled;
}

} // namespace quillmere::error_code
