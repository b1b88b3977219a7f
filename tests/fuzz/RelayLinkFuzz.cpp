// The relay link a phone or a person pastes: it is read or refused as a
// whole, and what reads is written back to the same link.

#include "platform/relay/RelayLink.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    RelayLink link;
    try {
        link = parseRelayLink(quillmere::fuzz::text(data, size));
    } catch (const RelayLinkError &) {
        return 0;
    }
    if (!(parseRelayLink(encodeRelayLink(link)) == link))
        quillmere::fuzz::fault("relay_link", "a link that reads is not written back the same");
    return 0;
}
