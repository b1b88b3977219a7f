// The companion's secure frames: a frame as it arrives inside a control
// record's body, checked and opened under a paired device's traffic key; and
// any payload, sealed under that key, opened back into the records frames
// carry.
#include "pairwell/companion/core/CompanionSecureFrame.h"
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "tests/fuzz/CompanionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

using Purpose = CompanionSecureFrame::Purpose;

const Uuid kFrameId = *Uuid::parse("C0FFEE00-1234-4ABC-8DEF-0123456789AB");

template <class F> void expectingRefusal(F &&f)
{
    try {
        f();
    } catch (const pairwell::Error &) {
    }
}

void receivedFrame(const json::Value &value)
{
    const auto frame = decodeChecked<CompanionSecureFrame>(value, "secure frame");
    if (!frame)
        return;
    for (const auto purpose : json::allValues<CompanionSecureFrame::Purpose>())
        expectingRefusal([&] { (void)frame->openJson(purpose, fixedGrant(), trafficKey()); });
}

// The body of a nearby pin record: the frame text as another device sent it.
void pinRecord(std::string_view body)
{
    const CompanionControlRecord record{.id = kFrameId,
                                        .workspaceID = kWorkspace,
                                        .deviceID = kDevice,
                                        .kind = CompanionControlKind::nearbyPin,
                                        .createdAt = kNow,
                                        .expiresAt = kNow.addingSeconds(CompanionNearbyPin::kLifetimeSeconds),
                                        .body = json::Bytes(body.begin(), body.end())};
    const auto &publicKey = deviceKey().publicKey();
    expectingRefusal([&] {
        nearby::readPinRecord(record, CompanionNearbyRole::companion, fixedGrant(), trafficKey(), publicKey, kNow);
    });
}

// What a correctly sealed frame holds is read as JSON by the receiving end.
void sealedPayload(std::string_view payload)
{
    if (payload.size() > CompanionSecureFrame::maximumPayloadSize)
        return;
    const auto frame = CompanionSecureFrame::sealJson(payload, kFrameId, Purpose::command, fixedGrant(), trafficKey());
    const auto opened = frame.openJson(Purpose::command, fixedGrant(), trafficKey());
    const json::Bytes sent(payload.begin(), payload.end());
    if (opened.bytes() != sent)
        fault("secure frame", "a sealed payload does not open to itself");
    expectingRefusal([&] { (void)frame.open<SignedCompanionCommand>(Purpose::command, fixedGrant(), trafficKey()); });
    expectingRefusal([&] { (void)frame.open<SignedCompanionThreadPage>(Purpose::command, fixedGrant(), trafficKey()); });
    expectingRefusal([&] { (void)frame.open<CompanionDate>(Purpose::command, fixedGrant(), trafficKey()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = text(data, size);
    if (const auto value = parsed(bytes))
        receivedFrame(*value);
    pinRecord(bytes);
    sealedPayload(bytes);
    return 0;
}
