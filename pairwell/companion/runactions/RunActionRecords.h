#pragma once

// What the host's and the device's run-action operations share: a secure
// frame to and from a control record's body, and the record that carries a
// frame. Internal to the run actions.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"

namespace pairwell::runactions {

// Lifetimes in seconds from the moment a record is made.
inline constexpr double kMessageLifetime = 86400;
inline constexpr double kStopLifetime = 240;
inline constexpr double kAnswerLifetime = 3600;
inline constexpr double kDecisionLifetime = 300;
inline constexpr double kRequestLifetime = 300; // council and thread requests
inline constexpr double kReceiptLifetime = 86400;
inline constexpr double kReplyLifetime = 600; // pages, council replies, questions
// The furthest ahead a stop may expire when the host takes it.
inline constexpr double kLongestStop = 300;

// Throws CompanionAuthorizationError(code) unless `ok`.
void require(bool ok, CompanionAuthorizationError::Code code);
// A record's own bounds: every refusal is invalidPayload, naming no rule.
inline void requireValid(bool ok)
{
    require(ok, CompanionAuthorizationError::Code::invalidPayload);
}

// The frame in a record's body; the JSON decoder's errors pass through.
CompanionSecureFrame frameOf(const CompanionControlRecord &record);

// A record of `kind` for the grant's workspace and device, made `now`,
// carrying `frame` (written with the default settings) under the frame's id.
CompanionControlRecord recordOf(const CompanionSecureFrame &frame, CompanionControlKind kind,
                                const CompanionGrant &grant, CompanionDate now, CompanionDate expiresAt);

json::Bytes signatureOf(const crypto::Ed25519PrivateKey &key, const json::Bytes &signedBytes);

} // namespace pairwell::runactions
