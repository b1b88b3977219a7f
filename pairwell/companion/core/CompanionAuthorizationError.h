#pragma once

#include "pairwell/Error.h"

#include <string>
#include <string_view>

namespace pairwell {

// The refusal of every check of the companion protocol. Callers compare
// codes; the cases carry no message of their own.
class CompanionAuthorizationError : public Error
{
public:
    enum class Code {
        unsupportedProtocol,
        wrongWorkspace,
        untrustedDevice,
        revokedDevice,
        expired,
        staleTask,
        staleRequest,
        invalidPayload,
        invalidSignature,
        scopeDenied,
    };

    explicit CompanionAuthorizationError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const CompanionAuthorizationError &a, const CompanionAuthorizationError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

// The case's name, for logs and test output.
std::string_view caseName(CompanionAuthorizationError::Code code);

// Refuses a payload (`invalidPayload`) unless `ok`: one check of its shape.
void requireValidPayload(bool ok);

} // namespace pairwell
