#include "pairwell/companion/enrollment/CompanionPairingError.h"

namespace pairwell {

std::string CompanionPairingError::description() const
{
    switch (m_code) {
    case Code::invalidCode:
        return "Enter the pairing code shown on your computer.";
    case Code::invalidProposal:
        return "This pairing request is unavailable. Start a new invitation.";
    case Code::invalidHostGrant:
        return "Quillmere couldn’t verify the computer’s approval.";
    case Code::wrongWorkspace:
        return "Use the same workspace and relay account on both devices.";
    case Code::expired:
        return "This invitation expired. Make a new pairing code on your computer.";
    case Code::invitationUsed:
        return "This invitation has already been used.";
    case Code::declined:
        return "The computer declined this pairing request.";
    }
    return {};
}

std::string_view caseName(CompanionPairingError::Code code)
{
    using Code = CompanionPairingError::Code;
    switch (code) {
    case Code::invalidCode:
        return "invalidCode";
    case Code::invalidProposal:
        return "invalidProposal";
    case Code::invalidHostGrant:
        return "invalidHostGrant";
    case Code::wrongWorkspace:
        return "wrongWorkspace";
    case Code::expired:
        return "expired";
    case Code::invitationUsed:
        return "invitationUsed";
    case Code::declined:
        return "declined";
    }
    return {};
}

} // namespace pairwell
