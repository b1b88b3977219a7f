#include "pairwell/ordering/TextOrder.h"

#include <algorithm>
#include <string>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace pairwell {

namespace {

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view s)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
    if (U_SUCCESS(status))
        normalizer->normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, status);
    // Ill-formed UTF-8 cannot be normalised; its bytes still give a total order.
    return U_SUCCESS(status) ? out : std::string(s);
}

int sign(int c)
{
    return (c > 0) - (c < 0);
}

} // namespace

int compareCanonically(std::string_view a, std::string_view b)
{
    // UTF-8 byte order is scalar order, so bytes compare as scalars do.
    if (isAscii(a) && isAscii(b))
        return sign(a.compare(b));
    return sign(std::string_view(nfc(a)).compare(nfc(b)));
}

} // namespace pairwell
