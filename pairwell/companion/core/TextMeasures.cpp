#include "pairwell/companion/core/TextMeasures.h"

#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace pairwell::text {

namespace {

// Decodes one code point at `i` and advances; a malformed byte counts as one
// U+FFFD, so a measure never reads past the end or loops.
char32_t nextCodePoint(std::string_view s, std::size_t &i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    return cp;
}

bool isWhiteSpaceOrNewline(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

template <auto Free> struct FreeWith
{
    void operator()(auto *p) const noexcept { Free(p); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, FreeWith<&ubrk_close>>;
using Text = std::unique_ptr<UText, FreeWith<&utext_close>>;

} // namespace

std::size_t utf16Length(std::string_view s)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();)
        units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    return units;
}

std::size_t characterCount(std::string_view s)
{
    bool ascii = true;
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < s.size() && ascii; ++i) {
        ascii = static_cast<unsigned char>(s[i]) < 0x80;
        crlf += s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    }
    if (ascii)
        return s.size() - crlf;

    // Opening a break iterator loads its rules; one per thread is kept.
    thread_local BreakIterator iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIterator it{ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status)};
        return U_SUCCESS(status) ? std::move(it) : BreakIterator{};
    }();
    UErrorCode status = U_ZERO_ERROR;
    Text text{utext_openUTF8(nullptr, s.data(), static_cast<std::int64_t>(s.size()), &status)};
    if (!iterator || U_FAILURE(status))
        return utf16Length(s); // never expected; an over-count refuses rather than admits
    ubrk_setUText(iterator.get(), text.get(), &status);
    if (U_FAILURE(status))
        return utf16Length(s);
    std::size_t count = 0;
    ubrk_first(iterator.get());
    while (ubrk_next(iterator.get()) != UBRK_DONE)
        ++count;
    return count;
}

bool isBlank(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();)
        if (!isWhiteSpaceOrNewline(nextCodePoint(s, i)))
            return false;
    return true;
}

bool isLowerHex64(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isUuidText(std::string_view text)
{
    return Uuid::parse(text).has_value();
}

} // namespace pairwell::text
