#include "pairwell/companion/nearby/CompanionNearbyFrame.h"

#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "pairwell/json/Write.h"

#include <algorithm>
#include <stdexcept>

namespace pairwell::nearby {

namespace {

[[noreturn]] void invalidPacket()
{
    throw CompanionNearbyError(CompanionNearbyError::Code::invalidPacket);
}

} // namespace

crypto::Bytes encodeFrame(const CompanionControlRecord &record)
{
    const std::string body = json::encodeToString(record);
    if (body.empty() || body.size() > kMaximumFrameBodySize)
        invalidPacket();
    const auto length = static_cast<std::uint32_t>(body.size());
    crypto::Bytes frame(kFrameHeaderSize + body.size());
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), frame.begin() + kFrameHeaderSize);
    return frame;
}

std::size_t FrameReader::wanted() const
{
    if (m_header.size() < kFrameHeaderSize)
        return kFrameHeaderSize - m_header.size();
    return m_length - m_body.size();
}

void FrameReader::take(crypto::ByteView bytes)
{
    if (bytes.size() > wanted())
        throw std::logic_error("FrameReader::take: more bytes than wanted");
    if (m_header.size() < kFrameHeaderSize) {
        m_header.insert(m_header.end(), bytes.begin(), bytes.end());
        if (m_header.size() < kFrameHeaderSize)
            return;
        const std::uint32_t length = (std::uint32_t{m_header[0]} << 24) | (std::uint32_t{m_header[1]} << 16)
                                     | (std::uint32_t{m_header[2]} << 8) | std::uint32_t{m_header[3]};
        if (length == 0 || length > kMaximumFrameBodySize)
            invalidPacket();
        m_length = length;
        m_body.reserve(m_length);
        return;
    }
    m_body.insert(m_body.end(), bytes.begin(), bytes.end());
}

CompanionControlRecord FrameReader::record(CompanionDate now) const
{
    if (!complete())
        invalidPacket();
    const std::string_view text(reinterpret_cast<const char *>(m_body.data()), m_body.size());
    auto record = json::decodeAs<CompanionControlRecord>(json::parse(text));
    record.validate(now);
    return record;
}

} // namespace pairwell::nearby
