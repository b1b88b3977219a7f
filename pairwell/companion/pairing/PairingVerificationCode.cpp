#include "pairwell/companion/pairing/PairingVerificationCode.h"

#include <array>
#include <cstdio>

namespace pairwell {

std::string pairingVerificationCode(const CompanionControlRecord &request)
{
    crypto::Bytes bytes(kPairingVerificationLabel.begin(), kPairingVerificationLabel.end());
    // The body exactly as it came: re-encoding could change its bytes, and
    // the other end hashes what it sent.
    bytes.insert(bytes.end(), request.body.begin(), request.body.end());
    return pairing::verificationCodeOf(crypto::sha256(bytes));
}

namespace pairing {

std::string verificationCodeOf(const crypto::Sha256Digest &digest)
{
    const std::uint32_t value = std::uint32_t{digest[0]} << 16 | std::uint32_t{digest[1]} << 8 | digest[2];
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%06u", static_cast<unsigned>(value % 1'000'000));
    return text.data();
}

} // namespace pairing

} // namespace pairwell
