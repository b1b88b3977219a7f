#include "pairwell/companion/cloud/CompanionCloudError.h"

namespace pairwell {

std::string CompanionCloudError::description() const
{
    switch (m_code) {
    case Code::missingCapability:
        return "This build is missing the Quillmere relay capability.";
    case Code::accountUnavailable:
        return "The relay is unavailable. Quillmere will retry automatically.";
    case Code::noAccount:
        return "Set up a relay to sync with your phone.";
    case Code::accountRestricted:
        return "This computer restricts access to the relay.";
    case Code::accountChanged:
        return "Quillmere will sync when the original relay account is available.";
    case Code::invalidRecord:
        return "Quillmere couldn’t read the relay data.";
    case Code::workspaceOwnedElsewhere:
        return "This relay account already syncs a Quillmere workspace from another computer.";
    }
    return {};
}

} // namespace pairwell
