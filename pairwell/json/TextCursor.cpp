#include "pairwell/json/TextCursor.h"
#include "pairwell/text/HexDigit.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pairwell::json {

namespace {

bool special(unsigned char c)
{
    return c == '"' || c == '\\' || c < 0x20;
}

// The first quote, backslash or control byte at or after `p`, or `end`.
// Most of a snapshot is the insides of strings, so they are scanned sixteen
// bytes at a time.
const char *findSpecial(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        if (const int mask = _mm_movemask_epi8(hits))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !special(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// At most four bytes, never more than the escape they came from.
char *writeUtf8(char *w, std::uint32_t cp)
{
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

} // namespace

std::string_view TextCursor::string(std::string &scratch)
{
    if (peek() != '"')
        refuse();
    const char *start = ++m_p;
    const char *q = findSpecial(m_p, m_end);
    if (q == m_end)
        refuse();
    if (*q == '"') {
        m_p = q + 1;
        return {start, static_cast<std::size_t>(q - start)};
    }
    unescapeInto(scratch, start, q);
    return scratch;
}

void TextCursor::stringInto(std::string &out)
{
    if (peek() != '"')
        refuse();
    const char *start = ++m_p;
    const char *q = findSpecial(m_p, m_end);
    if (q == m_end)
        refuse();
    if (*q == '"') {
        out.assign(start, q);
        m_p = q + 1;
    } else {
        unescapeInto(out, start, q);
    }
}

// A string from its first byte (`start`) and its first special one
// (`from`) to past its closing quote, into `out` in place of what it held.
// The string's end is found first: an escape is never shorter than what it
// stands for, so `out` is sized once and cut back after, rather than grown
// a byte at a time.
void TextCursor::unescapeInto(std::string &out, const char *start, const char *from)
{
    // The escapes are found on the way to the end and kept, so the copy
    // below goes from one to the next without looking for them again (a
    // plan has one per line). Past the first 32 it looks for the rest.
    constexpr std::size_t kKeptEscapes = 32;
    std::array<const char *, kKeptEscapes> escapes;
    std::size_t escapeCount = 0;
    const char *end = from;
    for (;;) {
        if (end == m_end)
            refuse();
        if (*end == '"')
            break;
        if (*end != '\\' || m_end - end < 2)
            refuse(); // a control byte, or a backslash at the very end
        if (escapeCount < kKeptEscapes)
            escapes[escapeCount] = end;
        ++escapeCount;
        // The escaped byte is checked below; skipping it keeps an escaped
        // quote from ending the string here.
        end = findSpecial(end + 2, m_end);
    }
    out.resize(static_cast<std::size_t>(end - start));
    char *w = out.data();
    std::memcpy(w, start, static_cast<std::size_t>(from - start));
    w += from - start;
    const char *p = from;
    std::size_t nextEscape = 0;
    while (p < end) {
        // A surrogate pair's second half was kept as an escape of its own
        // and has been read with the first.
        while (nextEscape < escapeCount && nextEscape < kKeptEscapes && escapes[nextEscape] < p)
            ++nextEscape;
        const char *slash = end;
        if (nextEscape < escapeCount && nextEscape < kKeptEscapes) {
            slash = escapes[nextEscape++];
        } else if (escapeCount > kKeptEscapes) {
            if (const void *found = std::memchr(p, '\\', static_cast<std::size_t>(end - p)))
                slash = static_cast<const char *>(found);
        }
        std::memcpy(w, p, static_cast<std::size_t>(slash - p));
        w += slash - p;
        p = slash;
        if (p == end)
            break;
        // Within the string a backslash always has a byte after it.
        const char e = p[1];
        p += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            *w++ = e;
            break;
        case 'b':
            *w++ = '\b';
            break;
        case 'f':
            *w++ = '\f';
            break;
        case 'n':
            *w++ = '\n';
            break;
        case 'r':
            *w++ = '\r';
            break;
        case 't':
            *w++ = '\t';
            break;
        case 'u': {
            const auto hex4 = [&p, end]() -> std::uint32_t {
                if (end - p < 4)
                    refuse();
                std::uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = pairwell::hexDigitValue(p[i]);
                    if (d < 0)
                        refuse();
                    v = v << 4 | static_cast<std::uint32_t>(d);
                }
                p += 4;
                return v;
            };
            std::uint32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                refuse(); // a low surrogate alone
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    refuse();
                p += 2;
                const std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    refuse();
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            w = writeUtf8(w, cp);
            break;
        }
        default:
            refuse();
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    m_p = end + 1;
}

void TextCursor::literal(std::string_view word)
{
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
        refuse();
    m_p += word.size();
}

bool TextCursor::boolean()
{
    const char c = peek();
    if (c == 't') {
        literal("true");
        return true;
    }
    if (c != 'f')
        refuse();
    literal("false");
    return false;
}

std::string_view TextCursor::numberText(bool &integral)
{
    skipSpace();
    const char *start = m_p;
    const auto digit = [this] { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; };
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (!digit())
        refuse();
    if (*m_p == '0') {
        ++m_p;
    } else {
        while (digit())
            ++m_p;
    }
    integral = true;
    if (m_p < m_end && *m_p == '.') {
        integral = false;
        ++m_p;
        if (!digit())
            refuse();
        while (digit())
            ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (!digit())
            refuse();
        while (digit())
            ++m_p;
    }
    return {start, static_cast<std::size_t>(m_p - start)};
}

std::int64_t TextCursor::integer()
{
    skipSpace();
    // Counts, positions and revisions: up to 18 digits cannot overflow, and
    // are read here in one go. Longer ones, and anything the grammar checks
    // more closely, take the general road.
    const char *p = m_p;
    const bool negative = p < m_end && *p == '-';
    if (negative)
        ++p;
    const char *digits = p;
    std::uint64_t n = 0;
    while (p < m_end && p - digits < 19 && static_cast<unsigned char>(*p - '0') < 10)
        n = n * 10 + static_cast<unsigned char>(*p++ - '0');
    const std::ptrdiff_t count = p - digits;
    const bool ends = p == m_end || (*p != '.' && *p != 'e' && *p != 'E' && static_cast<unsigned char>(*p - '0') >= 10);
    if (count > 0 && count < 19 && ends && (*digits != '0' || count == 1)) {
        m_p = p;
        return negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    }
    bool integral = false;
    const std::string_view text = numberText(integral);
    // The codec also takes whole numbers written with a fraction or an
    // exponent; they are rare enough to leave to it.
    if (!integral)
        refuse();
    std::int64_t whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec != std::errc() || end != text.data() + text.size())
        refuse();
    return whole;
}

double TextCursor::number()
{
    bool integral = false;
    const std::string_view text = numberText(integral);
    const char *end = text.data() + text.size();
    if (integral) {
        // The codec keeps integers as integers, so "-0" reads as 0, not -0.
        if (text.front() == '-') {
            std::int64_t n = 0;
            const auto r = std::from_chars(text.data(), end, n);
            if (r.ec != std::errc() || r.ptr != end)
                refuse();
            return static_cast<double>(n);
        }
        std::uint64_t u = 0;
        const auto r = std::from_chars(text.data(), end, u);
        if (r.ec != std::errc() || r.ptr != end)
            refuse();
        return static_cast<double>(u);
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), end, d);
    if (r.ec != std::errc() || r.ptr != end)
        refuse();
    return d;
}

std::string_view TextCursor::skipValue()
{
    const char c = peek();
    const char *start = m_p;
    switch (c) {
    case '"':
        string(m_skip);
        break;
    case '{':
        object([this](std::string_view) { skipValue(); });
        break;
    case '[':
        array([this] { skipValue(); });
        break;
    case 't':
        literal("true");
        break;
    case 'f':
        literal("false");
        break;
    case 'n':
        literal("null");
        break;
    default: {
        bool integral = false;
        numberText(integral);
    }
    }
    return {start, static_cast<std::size_t>(m_p - start)};
}

} // namespace pairwell::json
