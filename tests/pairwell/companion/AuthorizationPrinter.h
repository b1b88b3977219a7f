#pragma once

// How failed expectations print an authorization code: by its case's name.
// Every test that compares codes sees this one definition, so the suites
// that share a program print them alike.

#include "pairwell/companion/core/CompanionAuthorizationError.h"

#include <ostream>

namespace pairwell {
inline void PrintTo(CompanionAuthorizationError::Code code, std::ostream *os)
{
    *os << caseName(code);
}
} // namespace pairwell
