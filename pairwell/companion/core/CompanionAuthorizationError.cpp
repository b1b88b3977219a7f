#include "pairwell/companion/core/CompanionAuthorizationError.h"

namespace pairwell {

std::string CompanionAuthorizationError::description() const
{
    // The protocol gives these cases no sentence; a refused companion request
    // reaches the user, if at all, through the caller's own message.
    return "The operation couldn’t be completed. (CompanionAuthorizationError." + std::string(caseName(m_code)) + ")";
}

std::string_view caseName(CompanionAuthorizationError::Code code)
{
    using C = CompanionAuthorizationError::Code;
    switch (code) {
    case C::unsupportedProtocol:
        return "unsupportedProtocol";
    case C::wrongWorkspace:
        return "wrongWorkspace";
    case C::untrustedDevice:
        return "untrustedDevice";
    case C::revokedDevice:
        return "revokedDevice";
    case C::expired:
        return "expired";
    case C::staleTask:
        return "staleTask";
    case C::staleRequest:
        return "staleRequest";
    case C::invalidPayload:
        return "invalidPayload";
    case C::invalidSignature:
        return "invalidSignature";
    case C::scopeDenied:
        return "scopeDenied";
    }
    return "unknown";
}

void requireValidPayload(bool ok)
{
    if (!ok)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::invalidPayload);
}

} // namespace pairwell
