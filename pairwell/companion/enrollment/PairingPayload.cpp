#include "pairwell/companion/enrollment/PairingPayload.h"

#include "pairwell/companion/core/CompanionSigning.h"

namespace pairwell::enrollment {

json::Bytes pairingPayload(std::string_view label, const json::Value &record)
{
    return companionSignedBytes(label, record, CompanionSigningForm{.escapeSlashes = false, .maximumJsonSize = {}});
}

} // namespace pairwell::enrollment
