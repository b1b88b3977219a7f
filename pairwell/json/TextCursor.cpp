#include "pairwell/json/TextCursor.h"
#include "pairwell/text/HexDigit.h"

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

void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
    scratch.assign(start, q);
    unescapeRest(scratch, q);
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
    out.assign(start, q);
    if (*q == '"')
        m_p = q + 1;
    else
        unescapeRest(out, q);
}

// From the first special byte of a string to past its closing quote.
void TextCursor::unescapeRest(std::string &out, const char *from)
{
    m_p = from;
    for (;;) {
        if (m_p == m_end)
            refuse();
        const char c = *m_p;
        if (c == '"') {
            ++m_p;
            return;
        }
        if (c != '\\')
            refuse(); // a control byte
        if (m_end - m_p < 2)
            refuse();
        const char e = m_p[1];
        m_p += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            const auto hex4 = [this]() -> std::uint32_t {
                if (m_end - m_p < 4)
                    refuse();
                std::uint32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = pairwell::hexDigitValue(m_p[i]);
                    if (d < 0)
                        refuse();
                    v = v << 4 | static_cast<std::uint32_t>(d);
                }
                m_p += 4;
                return v;
            };
            std::uint32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                refuse(); // a low surrogate alone
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    refuse();
                m_p += 2;
                const std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    refuse();
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            refuse();
        }
        const char *q = findSpecial(m_p, m_end);
        out.append(m_p, q);
        m_p = q;
    }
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

bool TextCursor::null()
{
    if (peek() != 'n')
        return false;
    literal("null");
    return true;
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
    bool integral = false;
    const std::string_view text = numberText(integral);
    // The codec also takes whole numbers written with a fraction or an
    // exponent; they are rare enough to leave to it.
    if (!integral)
        refuse();
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size())
        refuse();
    return n;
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
