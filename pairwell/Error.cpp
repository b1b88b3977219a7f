#include "pairwell/Error.h"

namespace pairwell {

const char *Error::what() const noexcept
{
    try {
        m_what = description();
    } catch (...) {
        return "error";
    }
    return m_what.c_str();
}

} // namespace pairwell
