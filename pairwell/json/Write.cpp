#include "pairwell/json/Write.h"

#include "pairwell/json/WriteText.h"

#include "pairwell/json/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <vector>

namespace pairwell::json {

namespace {

// The escape for one ASCII byte, or null when it is written as it is.
const char *escapeOf(unsigned char c, bool escapeSlashes)
{
    static constexpr const char *kControl[0x20] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
    if (c < 0x20)
        return kControl[c];
    if (c == '"')
        return "\\\"";
    if (c == '\\')
        return "\\\\";
    if (c == '/' && escapeSlashes)
        return "\\/";
    return nullptr;
}

// Bytes that are not written as they are: control bytes, quote, backslash,
// bytes of 0x80 and up (checked as UTF-8), and "/" in the second table.
constexpr std::array<std::array<bool, 256>, 2> kNotPlain = [] {
    std::array<std::array<bool, 256>, 2> table{};
    for (int slashes = 0; slashes < 2; ++slashes)
        for (int c = 0; c < 256; ++c)
            table[slashes][c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || (slashes && c == '/');
    return table;
}();

// How many leading bytes of `s` are written as they are. Sixteen at a time:
// most text is plain.
std::size_t plainPrefix(std::string_view s, bool escapeSlashes)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8(escapeSlashes ? '/' : '"');
    const __m128i control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(_mm_max_epu8(v, control), control)));
        // The sign bit marks bytes of 0x80 and up.
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(special, v)))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    const auto &notPlain = kNotPlain[escapeSlashes ? 1 : 0];
    while (i < s.size() && !notPlain[static_cast<unsigned char>(s[i])])
        ++i;
    return i;
}

void writeString(std::string &out, std::string_view s, bool escapeSlashes)
{
    out += '"';
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0;;) {
        i += plainPrefix(s.substr(i), escapeSlashes);
        if (i >= s.size())
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Copied as they are, once they are known to be UTF-8: the reader
            // at the other end would refuse the whole text otherwise.
            const std::size_t n = utf8SequenceLength(s, i);
            if (n == 0)
                throw EncodeError(EncodeError::Kind::InvalidText);
            i += n;
            continue;
        }
        out.append(s.substr(run, i - run));
        out += escapeOf(c, escapeSlashes);
        run = ++i;
    }
    out.append(s.substr(run));
    out += '"';
}

void writeDouble(std::string &out, double d)
{
    if (!std::isfinite(d))
        throw EncodeError(EncodeError::Kind::NonFiniteNumber);
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, end);
}

template <class Int> void writeInteger(std::string &out, Int n)
{
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, end);
}

void writeValue(std::string &out, const Value &v, bool escapeSlashes)
{
    switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out += "null";
        break;
    case Value::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::number_integer:
        writeInteger(out, v.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        writeInteger(out, v.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        writeDouble(out, v.get<double>());
        break;
    case Value::value_t::string:
        writeString(out, v.get_ref<const std::string &>(), escapeSlashes);
        break;
    case Value::value_t::binary:
        // Bytes travel as Base64 text; a binary value here is a caller's mistake.
        throw EncodeError(EncodeError::Kind::RawBytes);
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : v) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element, escapeSlashes);
        }
        out += ']';
        break;
    }
    case Value::value_t::object: {
        // The object map already orders keys with std::less, which compares
        // as unsigned bytes: exactly the order the signed forms need.
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, it.key(), escapeSlashes);
            out += ':';
            writeValue(out, it.value(), escapeSlashes);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

std::string EncodeError::description() const
{
    switch (m_kind) {
    case Kind::InvalidText:
        return "The data couldn’t be written because it contains text that isn’t valid UTF-8.";
    case Kind::NonFiniteNumber:
        return "The data couldn’t be written because it contains a number that isn’t finite.";
    case Kind::RawBytes:
        break;
    }
    return "The data couldn’t be written because it contains raw bytes.";
}

void writeStringTo(std::string &out, std::string_view text, WriteOptions options)
{
    writeString(out, text, options.escapeSlashes);
}

void writeNumberTo(std::string &out, std::int64_t n)
{
    writeInteger(out, n);
}

void writeNumberTo(std::string &out, double d)
{
    writeDouble(out, d);
}

void writeTo(std::string &out, const Value &value, WriteOptions options)
{
    writeValue(out, value, options.escapeSlashes);
}

std::string write(const Value &value, WriteOptions options)
{
    std::string out;
    writeTo(out, value, options);
    return out;
}

} // namespace pairwell::json
