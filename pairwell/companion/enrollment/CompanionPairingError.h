#pragma once

#include "pairwell/Error.h"

#include <string>
#include <string_view>

namespace pairwell {

// The failures of pairing, each with the sentence the user reads. A refusal
// never says which check failed.
class CompanionPairingError : public Error
{
public:
    enum class Code {
        invalidCode,
        invalidProposal,
        invalidHostGrant,
        wrongWorkspace,
        expired,
        invitationUsed,
        declined
    };

    explicit CompanionPairingError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const CompanionPairingError &a, const CompanionPairingError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

// The case's name, for logs and test output.
std::string_view caseName(CompanionPairingError::Code code);

} // namespace pairwell
