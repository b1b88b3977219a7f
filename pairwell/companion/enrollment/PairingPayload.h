#pragma once

// The one signing form of the three statements of pairing: a label naming the
// statement's kind, then the canonical JSON (keys in byte order, "/" as is)
// of the facts it binds. Signer and verifier rebuild it from decoded values.

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"

#include <string_view>

namespace pairwell::enrollment {

// A 28-byte common prefix, the kind's word, a 3-byte version and one NUL.
inline constexpr std::string_view kProposalLabel{"Quillmere companion pairing proposal v2\0", 40};
inline constexpr std::string_view kGrantLabel{"Quillmere companion pairing grant v2\0", 37};
inline constexpr std::string_view kDeclineLabel{"Quillmere companion pairing decline v2\0", 39};

json::Bytes pairingPayload(std::string_view label, const json::Value &record);

} // namespace pairwell::enrollment
