#pragma once

// A forward reader of JSON text that builds no values: the fast readers of
// long replies pull records straight from the bytes through it. It reads
// only what parse() reads the same way, and refuses (TextRefused) anything
// else: malformed text, nesting deeper than kMaxNestingDepth, a number it
// cannot read exactly as the codec does. A refusal is never an answer; the
// caller then reads the text with parse(), which accepts it or says why not.
// The text must be known to be UTF-8 already: bytes of 0x80 and up inside
// strings are copied as they are.

#include "pairwell/json/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pairwell::json {

struct TextRefused
{
};

// Whether two short texts (keys, enumeration texts) are equal: compared in
// overlapping words, without a call.
inline bool sameShortText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char *x = a.data();
    const char *y = b.data();
    const auto word = [](const char *p, auto w) {
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8) {
        if (n > 16)
            return std::memcmp(x, y, n) == 0;
        return word(x, std::uint64_t()) == word(y, std::uint64_t())
               && word(x + n - 8, std::uint64_t()) == word(y + n - 8, std::uint64_t());
    }
    if (n >= 4)
        return word(x, std::uint32_t()) == word(y, std::uint32_t())
               && word(x + n - 4, std::uint32_t()) == word(y + n - 4, std::uint32_t());
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

class TextCursor
{
public:
    // A leading byte-order mark is read past, as parse() does.
    explicit TextCursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size())
    {
        if (text.starts_with("\xEF\xBB\xBF"))
            m_p += 3;
    }

    // The next byte past whitespace, or 0 at the end. The service writes
    // no whitespace between tokens, so a byte above space is taken at once.
    char peek()
    {
        if (m_p < m_end && static_cast<unsigned char>(*m_p) > ' ') [[likely]]
            return *m_p;
        skipSpace();
        return m_p < m_end ? *m_p : '\0';
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    // Consumes `c` when it comes next (straight away in compact text).
    bool consume(char c)
    {
        if (m_p < m_end && *m_p == c) [[likely]] {
            ++m_p;
            return true;
        }
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    void expect(char c)
    {
        if (!consume(c))
            refuse();
    }

    // A string's contents: a view of the text itself when it has no
    // escapes, else of `scratch`, which holds it unescaped.
    std::string_view string(std::string &scratch);
    void stringInto(std::string &out);
    bool boolean();
    // Consumes a null when one comes next. Asked of every optional field,
    // so kept inline.
    bool null()
    {
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }
    // An integer written without fraction or exponent, within 64 bits signed.
    std::int64_t integer();
    // Any number, as the codec reads it into a double.
    double number();
    // Reads past one value of any kind, checking it; its text.
    std::string_view skipValue();

    // Arrays and objects: `item` reads each element, `member` reads the
    // value of each key (a view valid until the next string is read).
    template <class Item> void array(Item item)
    {
        expect('[');
        enter();
        if (!consume(']')) {
            do
                item();
            while (consume(','));
            expect(']');
        }
        --m_depth;
    }
    template <class Member> void object(Member member)
    {
        if (!beginObject())
            return;
        do
            member(key());
        while (nextMember());
    }

    // The same in steps, for readers that guess keys: beginObject() reads
    // "{" and says whether a member follows; key() reads a key and its ":";
    // nextMember() reads "," (true) or the closing "}" (false).
    bool beginObject()
    {
        expect('{');
        enter();
        if (!consume('}'))
            return true;
        --m_depth;
        return false;
    }
    std::string_view key()
    {
        const std::string_view name = string(m_key);
        expect(':');
        return name;
    }
    // Reads the key and its ":" when the key is exactly `name` (a key
    // written without escapes, as every record's is); false leaves the
    // cursor where it was.
    bool keyIs(std::string_view name)
    {
        skipSpace();
        const std::size_t n = name.size();
        if (static_cast<std::size_t>(m_end - m_p) < n + 2 || m_p[0] != '"' || m_p[n + 1] != '"'
            || !sameShortText(std::string_view(m_p + 1, n), name))
            return false;
        m_p += n + 2;
        expect(':');
        return true;
    }
    bool nextMember()
    {
        if (consume(','))
            return true;
        expect('}');
        --m_depth;
        return false;
    }

    [[noreturn]] static void refuse() { throw TextRefused{}; }

private:
    // Runs before nearly every token, and the service writes no whitespace
    // between them: one test of the byte ends it in the common case.
    void skipSpace()
    {
        while (m_p < m_end && static_cast<unsigned char>(*m_p) <= ' '
               && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    void enter()
    {
        if (++m_depth > kMaxNestingDepth)
            refuse();
    }
    void literal(std::string_view word);
    // The number's text, checked against the grammar; whether it is an
    // integer (no fraction, no exponent).
    std::string_view numberText(bool &integral);
    void unescapeInto(std::string &out, const char *start, const char *from);

    const char *m_p;
    const char *m_end;
    std::size_t m_depth = 0;
    std::string m_key;
    std::string m_skip;
};

} // namespace pairwell::json
