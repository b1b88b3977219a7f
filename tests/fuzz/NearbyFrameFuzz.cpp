// The nearby channel's frame reader as the accepting end runs it: the bytes a
// peer sends, handed over in the pieces the reader asks for, decoded and
// validated as a control record, whose own frame must read back equal.
//
// The first byte chooses the form. Even: the rest is the stream as sent. Odd:
// the next three bytes announce a length of up to 135,170 and the rest is the
// body, padded with blanks to that length, so the limit of 135,168 and the
// lengths beside it are reached from inputs of a few hundred bytes.
#include "pairwell/companion/nearby/CompanionNearbyFrame.h"
#include "pairwell/companion/nearby/CompanionNearbyPin.h"
#include "tests/fuzz/CompanionFixture.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

constexpr std::uint32_t kLongest = nearby::kMaximumFrameBodySize + 2;

std::uint32_t announced(const crypto::Bytes &stream)
{
    return (std::uint32_t{stream[0]} << 24) | (std::uint32_t{stream[1]} << 16) | (std::uint32_t{stream[2]} << 8)
           | stream[3];
}

// Reads one frame; none when the stream is refused or ends first.
std::optional<CompanionControlRecord> readFrame(const crypto::Bytes &stream)
{
    nearby::FrameReader reader;
    std::size_t at = 0;
    while (!reader.complete() && at < stream.size()) {
        const std::size_t piece = std::min(reader.wanted(), stream.size() - at);
        const bool header = at < nearby::kFrameHeaderSize;
        try {
            reader.take(crypto::ByteView(stream).subspan(at, piece));
        } catch (const CompanionNearbyError &e) {
            const std::uint32_t length = announced(stream);
            if (e.code() != CompanionNearbyError::Code::invalidPacket || !header
                || (length != 0 && length <= nearby::kMaximumFrameBodySize))
                fault("nearby frame", "a length within the limits was refused");
            if (reader.wanted() != 0)
                fault("nearby frame", "a refused frame still asks for its body");
            return std::nullopt;
        }
        at += piece;
        if (header && at == nearby::kFrameHeaderSize && reader.wanted() != announced(stream))
            fault("nearby frame", "the reader asks for another length than announced");
    }
    if (!reader.complete())
        return std::nullopt;
    try {
        return reader.record(kNow);
    } catch (const pairwell::Error &) {
        return std::nullopt;
    }
}

crypto::Bytes padded(const std::uint8_t *data, std::size_t size)
{
    const std::uint32_t length =
        ((std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2]) % (kLongest + 1);
    crypto::Bytes stream = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    const std::size_t body = std::min<std::size_t>(size - 3, length);
    stream.insert(stream.end(), data + 3, data + 3 + body);
    stream.resize(nearby::kFrameHeaderSize + length, ' ');
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    crypto::Bytes stream;
    if (data[0] % 2 == 0)
        stream.assign(data + 1, data + size);
    else if (size >= 4)
        stream = padded(data + 1, size - 1);
    else
        return 0;
    if (stream.size() < nearby::kFrameHeaderSize)
        return 0;
    const auto record = readFrame(stream);
    if (!record)
        return 0;
    crypto::Bytes again;
    try {
        again = nearby::encodeFrame(*record);
    } catch (const CompanionNearbyError &) {
        return 0; // "/" escaped on the way back can take a body past the limit
    }
    if (readFrame(again) != record)
        fault("nearby frame", "a record does not read back from its own frame");
    return 0;
}
