#pragma once

// Fixed values shared by the companion core tests.

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionCommand.h"
#include "pairwell/companion/core/CompanionGrant.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "tests/pairwell/companion/AuthorizationPrinter.h"

#include <gtest/gtest.h>
#include <string>

namespace coretest {

using namespace pairwell;

inline Uuid uuid(std::string_view text)
{
    return *Uuid::parse(text);
}

inline const Uuid kWorkspace = uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
inline const Uuid kOtherWorkspace = uuid("0A2B3C4D-0000-4000-8000-000000000001");
inline const Uuid kDevice = uuid("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
inline const Uuid kOtherDevice = uuid("0B000000-0000-4000-8000-000000000002");
inline const Uuid kCommandId = uuid("C0FFEE00-1234-4ABC-8DEF-0123456789AB");
inline const std::string kAccount = "_5f1a2b3c4d";

// RFC 8032 test 1's key: a fixed device key makes signatures reproducible.
inline const crypto::Ed25519PrivateKey &deviceKey()
{
    static const crypto::Ed25519PrivateKey key(
        json::Bytes{0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60});
    return key;
}

inline json::Bytes publicKeyBytes(const crypto::Ed25519PrivateKey &key)
{
    return json::Bytes(key.publicKey().begin(), key.publicKey().end());
}

inline CompanionGrant grant(std::set<CompanionCommandScope> scopes = {
                                CompanionCommandScope::message, CompanionCommandScope::answer,
                                CompanionCommandScope::approve, CompanionCommandScope::stop,
                                CompanionCommandScope::readThread, CompanionCommandScope::council})
{
    return CompanionGrant{.workspaceID = kWorkspace,
                          .deviceID = kDevice,
                          .accountID = kAccount,
                          .generation = 1,
                          .publicKey = publicKeyBytes(deviceKey()),
                          .scopes = std::move(scopes),
                          .revokedAt = std::nullopt};
}

inline const CompanionDate kNow{787000000.0};

inline CompanionCommand command(CompanionCommand::Operation operation = CompanionCommand::Stop{})
{
    return CompanionCommand{.id = kCommandId,
                            .workspaceID = kWorkspace,
                            .deviceID = kDevice,
                            .generation = 1,
                            .taskID = "task-1",
                            .runID = "run-1",
                            .expectedTaskRevision = 7,
                            .expiresAt = kNow.addingSeconds(300),
                            .operation = std::move(operation)};
}

inline std::string text(const json::Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

template <class T> T roundTrip(const T &value)
{
    return json::decodeAs<T>(json::parse(json::write(encode(value))));
}

// Runs `f` and returns the authorization code it threw, or none.
template <class F> std::optional<CompanionAuthorizationError::Code> refusal(F &&f)
{
    try {
        f();
    } catch (const CompanionAuthorizationError &e) {
        return e.code();
    }
    return std::nullopt;
}

} // namespace coretest
