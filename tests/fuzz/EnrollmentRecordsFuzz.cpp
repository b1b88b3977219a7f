// Pairing a phone: the pairing code the user types or scans, the records the
// two ends exchange (proposals, signed grants and declines, pins), the
// verification code of a request as received, and the state each end stores.
// Both ends of one open invitation are set up once; the bytes are read as each
// of these in turn.
#include "pairwell/companion/enrollment/CompanionDeviceEnrollment.h"
#include "pairwell/companion/enrollment/CompanionDeviceRegistry.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentProposal.h"
#include "pairwell/companion/enrollment/CompanionEnrollmentResponse.h"
#include "pairwell/companion/enrollment/CompanionHostEnrollment.h"
#include "pairwell/companion/enrollment/CompanionPairedDevice.h"
#include "pairwell/companion/enrollment/CompanionPairingInvitation.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/companion/pairing/CompanionDevicePairingSaved.h"
#include "pairwell/companion/pairing/PairingVerificationCode.h"
#include "tests/fuzz/CompanionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

// Written back, the phone's saved state must give the same bytes again.
template <> inline constexpr bool quillmere::fuzz::kComparedByEncoding<CompanionDevicePairingSaved> = true;

namespace {

template <class F> void expectingRefusal(F &&f)
{
    try {
        f();
    } catch (const pairwell::Error &) {
    }
}

struct Session
{
    CompanionHostEnrollment host{kWorkspace, kAccount};
    CompanionPairingInvitation invitation = host.invitation(kNow);
    CompanionDeviceEnrollment device{
        CompanionPairingCode::encode(invitation), kWorkspace, kAccount, kDevice, "Phone", kNow};
};

const Session &session()
{
    static const Session s;
    return s;
}

void pairingCode(std::string_view code)
{
    (void)CompanionPairingCode::hasPrefix(code);
    expectingRefusal([&] { (void)CompanionPairingCode::decode(code, kWorkspace, kAccount, kNow); });
}

// An enrollment request as the computer reads it, an answer as the phone
// reads it, and a pin record as either reads it.
void controlRecord(const json::Value &value)
{
    const auto record = decodeChecked<CompanionControlRecord>(value, "control record");
    if (!record)
        return;
    const Session &s = session();
    expectingRefusal([&] { (void)s.host.proposal(*record, s.invitation, kNow); });
    expectingRefusal([&] { (void)s.device.accept(*record, kNow); });
    expectingRefusal([&] { (void)s.host.readNearbyPin(*record); });
    // Both ends show it for whatever body came: always six digits.
    const std::string code = pairingVerificationCode(*record);
    if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos)
        fault("verification code", code);
}

void statements(const json::Value &value)
{
    const Session &s = session();
    const auto &devicePublicKey = deviceKey().publicKey();
    if (const auto proposal = decodeChecked<CompanionEnrollmentProposal>(value, "proposal"))
        expectingRefusal([&] { proposal->validate(s.invitation); });
    if (const auto grant = decodeChecked<SignedCompanionGrant>(value, "signed grant"))
        expectingRefusal([&] { (void)grant->verified(s.invitation, kDevice, devicePublicKey); });
    if (const auto decline = decodeChecked<SignedCompanionDecline>(value, "signed decline"))
        expectingRefusal([&] { decline->verify(s.invitation, kDevice, devicePublicKey); });
    decodeChecked<CompanionEnrollmentResponse>(value, "enrollment response");
    decodeChecked<CompanionPairingInvitation>(value, "invitation");
    decodeChecked<CompanionNearbyPin>(value, "nearby pin");
}

// What each end keeps in the credential store between launches.
void storedState(const json::Value &value)
{
    decodeChecked<CompanionDeviceRegistry>(value, "device registry");
    decodeChecked<CompanionPairedDevice>(value, "paired device");
    decodeChecked<CompanionHostEnrollment>(value, "host enrollment");
    decodeChecked<CompanionDeviceEnrollment>(value, "device enrollment");
    decodeChecked<CompanionDevicePairingSaved>(value, "phone's saved pairing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pairingCode(text(data, size));
    const auto value = parsed(text(data, size));
    if (!value)
        return 0;
    controlRecord(*value);
    statements(*value);
    storedState(*value);
    return 0;
}
