#include "pairwell/companion/enrollment/EnrollmentText.h"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pairwell::enrollment {

namespace {

bool isBlank(UChar32 c)
{
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

int32_t length(std::string_view s)
{
    return static_cast<int32_t>(s.size());
}

} // namespace

std::string_view trimmed(std::string_view s)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(s.data());
    int32_t begin = 0;
    while (begin < length(s)) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length(s), c);
        if (c < 0 || !isBlank(c))
            break;
        begin = next;
    }
    int32_t end = length(s);
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isBlank(c))
            break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isPrintableText(std::string_view s)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(s.data());
    for (int32_t i = 0; i < length(s);) {
        UChar32 c;
        U8_NEXT(bytes, i, length(s), c);
        if (c < 0)
            return false;
        const auto type = static_cast<UCharCategory>(u_charType(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return false;
    }
    return true;
}

} // namespace pairwell::enrollment
