// Sealed values as the relay server hands them back: whatever the bytes, a
// value opens only when it is a sealed value of its place, and what opens
// reads as one typed value or none. The same bytes sealed open to themselves.

#include "pairwell/companion/cloud/RelaySeal.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;

namespace {

const RelaySeal &seal()
{
    static const RelaySeal s(*Uuid::parse("6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8"),
                             {RelayKey{2, crypto::SecretBytes(crypto::Bytes(32, 0x22))},
                              RelayKey{1, crypto::SecretBytes(crypto::Bytes(32, 0x11))}});
    return s;
}

constexpr RelaySealPlace kPlace{"QuillmereSync", "request-X", "receipt"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const crypto::ByteView bytes(data, size);
    if (const auto opened = seal().open(kPlace, bytes))
        (void)decodeSealedValue(opened->view());
    if (const auto value = decodeSealedValue(bytes)) {
        const auto again = decodeSealedValue(encodeSealedValue(*value));
        if (!again || !(*again == *value))
            quillmere::fuzz::fault("relay_seal", "a typed value does not read back");
    }
    const auto round = seal().open(kPlace, seal().seal(kPlace, bytes));
    if (!round || !std::equal(round->bytes().begin(), round->bytes().end(), bytes.begin(), bytes.end()))
        quillmere::fuzz::fault("relay_seal", "a sealed value does not open to itself");
    return 0;
}
