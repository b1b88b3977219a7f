// The reply of "native_phone_snapshot" as the companion host reads it: the
// whole workspace with the phone's records, decoded strictly, then projected
// into the snapshot the phone is sent. Whatever the reply holds, the
// projection must not fail, and the phone must read back what the computer
// publishes.
#include "companion-host/PhoneProjection.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;

namespace {

const pairwell::Uuid kWorkspace = *pairwell::Uuid::parse("12345678-1234-4234-8234-123456789ABC");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = parsed(text(data, size));
    if (!value)
        return 0;
    quillmere::companion::TicketSnapshot ticket;
    try {
        ticket = json::decodeAs<quillmere::companion::TicketSnapshot>(*value);
    } catch (const pairwell::Error &) {
        return 0;
    }
    for (const bool on : {false, true}) {
        const quillmere::companion::ProjectionSwitches switches{.pairedMessages = on, .pairedQuestions = on,
                                                               .pairedThreads = on, .pairedPermissions = on,
                                                               .pairedCouncil = on, .pairedStops = on, .videoFiles = on};
        const pairwell::PhoneSnapshot snapshot =
            quillmere::companion::projection(ticket, kWorkspace, switches, "Computer", pairwell::Timestamp{1});
        const std::string written = json::write(encode(snapshot));
        try {
            (void)json::decodeAs<pairwell::PhoneSnapshot>(json::parse(written));
        } catch (const pairwell::Error &e) {
            fault("phone snapshot reply", std::string("the phone cannot read the published snapshot: ") + e.what());
        }
    }
    return 0;
}
