// The phone records: the snapshot the computer publishes for a paired phone,
// the phone's requests and the computer's receipts, each decoded in turn from
// the same bytes, then used as the two ends use them.
#include "pairwell/companion/core/CompanionRunSurface.h"
#include "pairwell/companion/phone/PhoneReceipt.h"
#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneRequest.h"
#include "pairwell/companion/phone/PhoneRunSummary.h"
#include "pairwell/companion/phone/PhoneSnapshot.h"
#include "pairwell/companion/phone/PhoneTask.h"
#include "pairwell/companion/phone/PhoneTaskFieldEdit.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

void snapshot(const json::Value &value)
{
    const auto decoded = decodeChecked<PhoneSnapshot>(value, "phone snapshot");
    if (!decoded)
        return;
    (void)decoded->agents();
    (void)decoded->runsByTask();
    (void)decoded->projectionVersion();
    (void)decoded->refreshState();
    const auto surface = CompanionRunSurfaceSnapshot::make(*decoded, CompanionDate{0});
    for (const auto filter : kAllCompanionRunFilters)
        (void)surface.destination(filter).url();
}

void request(const json::Value &value)
{
    const auto decoded = decodeChecked<PhoneRequest>(value, "phone request");
    if (!decoded)
        return;
    (void)decoded->taskID();
    (void)decoded->revisionID();
    (void)decoded->withdrawnRevisionID();
    (void)decoded->requestKey();
    (void)actionName(decoded->action);
    (void)PhoneRequest::applicationOrder({*decoded, *decoded});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = parsed(text(data, size));
    if (!value)
        return 0;
    snapshot(*value);
    request(*value);
    decodeChecked<PhoneReceipt>(*value, "phone receipt");
    decodeChecked<PhoneTask>(*value, "phone task");
    decodeChecked<PhoneTaskFieldEdit>(*value, "phone field edit");
    decodeChecked<PhoneRunSummary>(*value, "phone run summary");
    decodeChecked<PhoneTrashedTask>(*value, "phone trashed task");
    decodeChecked<PhoneProject>(*value, "phone project");
    decodeChecked<PhoneComment>(*value, "phone comment");
    decodeChecked<PhoneAgentPickup>(*value, "phone agent pickup");
    decodeChecked<PhoneAgentChoices>(*value, "phone agent choices");
    decodeChecked<AgentModelChoice>(*value, "agent model choice");
    return 0;
}
