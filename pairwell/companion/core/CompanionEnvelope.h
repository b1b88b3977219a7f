#pragma once

// The clear header a paired device's command and every sealed frame carry:
// the protocol's version, the record's id, and the workspace, device and
// pairing generation it belongs to. Its keys are listed once, for both.

#include "pairwell/json/Fields.h"

#include <tuple>

namespace pairwell {

template <class R> constexpr auto companionEnvelopeFields()
{
    using json::field;
    return std::tuple{field("version", &R::version), field("id", &R::id), field("workspaceID", &R::workspaceID),
                      field("deviceID", &R::deviceID), field("generation", &R::generation)};
}

} // namespace pairwell
