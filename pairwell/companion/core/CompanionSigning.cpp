#include "pairwell/companion/core/CompanionSigning.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/json/Write.h"

#include <string>

namespace pairwell {

json::Bytes companionSignedBytes(std::string_view label, const json::Value &record, CompanionSigningForm form)
{
    std::string out(label);
    json::writeTo(out, record, {.escapeSlashes = form.escapeSlashes});
    if (form.maximumJsonSize && out.size() - label.size() > *form.maximumJsonSize)
        throw CompanionAuthorizationError(CompanionAuthorizationError::Code::invalidPayload);
    return json::Bytes(out.begin(), out.end());
}

} // namespace pairwell
