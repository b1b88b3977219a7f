#pragma once

#include "pairwell/Error.h"

namespace pairwell {

// The relay transport's own failures; their descriptions are shown to the user.
class CompanionCloudError : public Error
{
public:
    enum class Code {
        missingCapability,
        accountUnavailable,
        noAccount,
        accountRestricted,
        accountChanged,
        invalidRecord,
        workspaceOwnedElsewhere,
    };

    explicit CompanionCloudError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const CompanionCloudError &a, const CompanionCloudError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace pairwell
