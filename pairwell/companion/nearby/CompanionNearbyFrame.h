#pragma once

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/crypto/Crypto.h"

#include <array>
#include <cstddef>

namespace pairwell::nearby {

// One frame in either direction: the body's length as 4 bytes big-endian,
// then the body, the JSON of one control record. Nothing else travels.
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMaximumFrameBodySize = 135168;

// Throws CompanionNearbyError::invalidPacket for a body outside 1 to
// kMaximumFrameBodySize bytes; nothing is written then.
crypto::Bytes encodeFrame(const CompanionControlRecord &record);

// Reads one frame as its bytes arrive, asking for no more than the frame
// holds, so a peer cannot make it buffer beyond one body.
class FrameReader
{
public:
    // How many bytes the reader needs next: the header's, then the body's.
    // Zero once the frame is complete or its length was refused.
    std::size_t wanted() const;
    // Takes at most wanted() bytes. Throws invalidPacket as soon as the
    // header announces a length of 0 or over the maximum, before any body
    // byte is asked for.
    void take(crypto::ByteView bytes);
    bool complete() const { return m_length > 0 && m_body.size() == m_length; }
    // The body decoded and validated at `now`; decoding and validation errors
    // pass through.
    CompanionControlRecord record(CompanionDate now) const;

private:
    crypto::Bytes m_header;
    crypto::Bytes m_body;
    std::size_t m_length = 0;
};

} // namespace pairwell::nearby
