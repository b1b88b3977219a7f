#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/companion/enrollment/CompanionPairedDevice.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Uuid.h"

#include <string>
#include <string_view>

namespace pairwell {

// The phone's side of pairing while it waits for the computer's answer: the
// invitation read from the pairing code, a fresh signing key and the signed
// enrollment request to send.
class CompanionDeviceEnrollment
{
public:
    // Reads the code, makes a new key and the request. Throws
    // CompanionPairingError (invalidCode, wrongWorkspace, expired,
    // invalidProposal) or the request check's errors; nothing survives a
    // failure.
    CompanionDeviceEnrollment(std::string_view code, const Uuid &workspaceID, std::string_view accountID,
                              const Uuid &deviceID, std::string_view name, CompanionDate now);

    const Uuid &deviceID() const { return m_deviceID; }
    const std::string &deviceName() const { return m_deviceName; }
    const CompanionPairingInvitation &invitation() const { return m_invitation; }
    const CompanionControlRecord &request() const { return m_request; }

    // Checks the computer's answer against the request and the invitation and
    // verifies its signed statement: the paired state for a grant,
    // CompanionPairingError::declined for a genuine decline.
    CompanionPairedDevice accept(const CompanionControlRecord &answer, CompanionDate now) const;

private:
    CompanionDeviceEnrollment() = default;

    friend CompanionDeviceEnrollment decode(const json::Value &, const json::Path &,
                                            json::Tag<CompanionDeviceEnrollment>);
    friend json::Value encode(const CompanionDeviceEnrollment &enrollment);

    Uuid m_deviceID;
    std::string m_deviceName;
    CompanionPairingInvitation m_invitation;
    CompanionControlRecord m_request;
    crypto::SecretBytes m_signingKey;
};

CompanionDeviceEnrollment decode(const json::Value &v, const json::Path &p, json::Tag<CompanionDeviceEnrollment>);
json::Value encode(const CompanionDeviceEnrollment &enrollment);

} // namespace pairwell
