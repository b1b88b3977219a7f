#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/crypto/Crypto.h"

#include <string>
#include <string_view>

namespace pairwell {

// Hashed before a pairing request's body: 27 characters and a NUL. Both ends
// must use the same bytes, and no other hash of the protocol begins with them.
inline constexpr std::string_view kPairingVerificationLabel{"Quillmere pairing verify v2\0", 28};

// The six digits that the computer and the phone both show for one pairing
// request, so the user can see that they hold the same request: the label and
// the request record's body as received, hashed with SHA-256.
std::string pairingVerificationCode(const CompanionControlRecord &request);

namespace pairing {

// The code of a digest: its first three bytes as a big-endian number, modulo
// 1,000,000, as six digits with leading zeros.
std::string verificationCodeOf(const crypto::Sha256Digest &digest);

} // namespace pairing

} // namespace pairwell
