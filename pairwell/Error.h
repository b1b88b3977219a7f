#pragma once

#include <exception>
#include <string>

namespace pairwell {

// The one base of every expected failure. `description()` is the sentence the
// user reads; `what()` returns the same text so logs and test failures show it.
class Error : public std::exception
{
public:
    virtual std::string description() const = 0;
    const char *what() const noexcept override;

private:
    mutable std::string m_what;
};

} // namespace pairwell
