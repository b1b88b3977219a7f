#pragma once

#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// What a command must still address when it is checked for currency.
struct CompanionCommandTarget
{
    std::string taskID;
    std::string runID;
    std::int64_t taskRevision = 0;
    std::optional<std::string> requestID;     // the pending question or permission request, if any
    std::optional<json::Bytes> requestDigest; // its 32-byte digest
};

// The two checks every command goes through. Both are pure: `now` is passed
// in so that one instant governs a whole check. Each refusal is one
// CompanionAuthorizationError; the first failing rule decides.
namespace CompanionCommandAuthorization {

// Is it a correctly signed command of a device trusted for this workspace and
// account, in force, of the right generation and permitted this operation?
// Returns the command's fingerprint (32 bytes).
json::Bytes authenticate(const SignedCompanionCommand &signedCommand, const CompanionGrant *grant,
                         const Uuid &workspaceID, std::string_view accountID);
inline json::Bytes authenticate(const SignedCompanionCommand &signedCommand, const std::optional<CompanionGrant> &grant,
                                const Uuid &workspaceID, std::string_view accountID)
{
    return authenticate(signedCommand, grant ? &*grant : nullptr, workspaceID, accountID);
}

// Is it still valid now, for this task, run, revision and pending request,
// and within the protocol's bounds?
void validateCurrent(const CompanionCommand &command, const CompanionCommandTarget &target, CompanionDate now);

// Exactly 64 bytes of 0–9 and a–f: a watch cursor.
bool isThreadCursor(std::string_view text);

// The scope an operation needs.
CompanionCommandScope requiredScope(const CompanionCommand::Operation &operation);

} // namespace CompanionCommandAuthorization

} // namespace pairwell
