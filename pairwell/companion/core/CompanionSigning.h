#pragma once

// The canonical signing form shared by every signed companion record: a
// fixed, versioned ASCII label ending in one NUL byte, immediately followed by
// the record's JSON with the keys of every object in byte order and no white
// space. Signer and verifier each rebuild these bytes from decoded values.

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace pairwell {

// The labels of the records signed or bound in this module. Each is its
// stated length including the trailing NUL; no two record types share one.
inline constexpr std::string_view kCompanionCommandLabel{"Quillmere companion command v2\0", 31};
inline constexpr std::string_view kCompanionThreadPageLabel{"Quillmere companion thread page v2\0", 35};
inline constexpr std::string_view kCompanionFrameLabel{"Quillmere companion frame v2\0", 29};
inline constexpr std::string_view kCompanionTrafficLabel{"Quillmere companion traffic v2\0", 31};

struct CompanionSigningForm
{
    // Whether "/" is written as "\/" (only the message receipt does).
    bool escapeSlashes = false;
    // Largest JSON in bytes, the label not counted; over it the record cannot
    // be signed or verified (CompanionAuthorizationError::invalidPayload).
    std::optional<std::size_t> maximumJsonSize;
};

json::Bytes companionSignedBytes(std::string_view label, const json::Value &record, CompanionSigningForm form = {});

} // namespace pairwell
