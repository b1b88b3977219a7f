#pragma once

#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/crypto/Crypto.h"
#include "tests/pairwell/companion/AuthorizationPrinter.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace pairwell::test {

// Keys from fixed seeds, so signing forms and keys can be written out in full.
inline crypto::Ed25519PrivateKey keyFromSeed(std::uint8_t fill)
{
    return crypto::Ed25519PrivateKey(crypto::Bytes(32, fill));
}

inline const crypto::Ed25519PrivateKey &hostKey()
{
    static const auto key = keyFromSeed(0x11);
    return key;
}

inline const crypto::Ed25519PrivateKey &deviceKey()
{
    static const auto key = keyFromSeed(0x22);
    return key;
}

inline Uuid uuid(std::string_view text)
{
    return *Uuid::parse(text);
}

inline const Uuid kWorkspace = uuid("E621E1F8-C36C-460A-8A3B-8C6E4A5D4F21");
inline const Uuid kInvitationID = uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const Uuid kDevice = uuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
inline const std::string kAccount = "team/acct";
inline constexpr CompanionDate kNow{800000000.25};

inline json::Bytes bytesOf(const std::array<std::uint8_t, 32> &key)
{
    return {key.begin(), key.end()};
}

// An invitation with fixed id and secret, 200 s from expiry at kNow.
inline CompanionPairingInvitation fixedInvitation()
{
    return CompanionPairingInvitation{.id = kInvitationID,
                                      .workspaceID = kWorkspace,
                                      .accountID = kAccount,
                                      .hostPublicKey = bytesOf(hostKey().publicKey()),
                                      .expiresAt = CompanionDate{800000200},
                                      .secret = json::Bytes(32, 0x5A)};
}

inline std::string text(const json::Bytes &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A paired phone and the computer that approved it, both at the real clock:
// the pin operations read it themselves. Pairing again with the same device
// raises its grant's generation.
struct Paired
{
    CompanionDate now = CompanionDate::now();
    CompanionHostEnrollment host{kWorkspace, kAccount};
    std::optional<CompanionPairedDevice> device;

    explicit Paired(const std::set<CompanionCommandScope> &scopes = {CompanionCommandScope::message,
                                                                     CompanionCommandScope::stop})
    {
        pairAgain(scopes);
    }

    void pairAgain(const std::set<CompanionCommandScope> &scopes = {CompanionCommandScope::message,
                                                                    CompanionCommandScope::stop})
    {
        const auto invitation = host.invitation(now);
        CompanionDeviceEnrollment enrollment(CompanionPairingCode::encode(invitation), kWorkspace, kAccount, kDevice,
                                             "Ada", now);
        host.approve(enrollment.request(), invitation, scopes, now);
        device = enrollment.accept(host.pendingResponses().back(), now);
    }
};

template <class E, class F> std::optional<typename E::Code> errorCode(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.code();
    }
    return std::nullopt;
}

template <class F> std::optional<CompanionPairingError::Code> pairingError(F &&f)
{
    return errorCode<CompanionPairingError>(std::forward<F>(f));
}

} // namespace pairwell::test

namespace pairwell {
inline void PrintTo(CompanionPairingError::Code code, std::ostream *os)
{
    *os << caseName(code);
}
} // namespace pairwell
