#pragma once

// The one-pass reader under the relay server's replies: the project's bounded
// pull reader with a budget of values, so that a reply of millions of tiny
// values is refused after the budget rather than read to its end. Internal to
// CouchReplies; a refusal is TextRefused, which the decoders turn into a bad
// reply.

#include "pairwell/json/TextCursor.h"
#include "pairwell/json/Utf8.h"

#include <charconv>
#include <string>
#include <string_view>

namespace quillmere::relay {

class CouchReplyReader
{
public:
    CouchReplyReader(std::string_view text, std::size_t maxValues) : m_cursor(text), m_left(maxValues) {}

    char peek() { return m_cursor.peek(); }

    // Counts one more value.
    void count()
    {
        if (m_left == 0)
            pairwell::json::TextCursor::refuse();
        --m_left;
    }

    template <class Member> void object(Member member)
    {
        count();
        m_cursor.object(member);
    }
    template <class Item> void array(Item item)
    {
        count();
        m_cursor.array(item);
    }

    // One value of any kind, with everything it holds counted.
    void skip()
    {
        switch (m_cursor.peek()) {
        case '{':
            object([this](std::string_view) { skip(); });
            break;
        case '[':
            array([this] { skip(); });
            break;
        default:
            count();
            m_cursor.skipValue();
        }
    }

    // A string, as a view valid until the next string is read: the text
    // itself when it has no escapes. Not checked for UTF-8 (Base64 is ASCII).
    std::string_view view()
    {
        count();
        return m_cursor.string(m_scratch);
    }
    // A string kept as text: well-formed UTF-8 only.
    std::string text()
    {
        const std::string_view v = view();
        if (!pairwell::json::isValidUtf8(v))
            pairwell::json::TextCursor::refuse();
        return std::string(v);
    }
    bool boolean()
    {
        count();
        return m_cursor.boolean();
    }
    double number()
    {
        count();
        return m_cursor.number();
    }
    // A whole number as its decimal text, as the JSON codec writes one it
    // read: within the 64-bit signed or unsigned range, no fraction.
    std::string integerText()
    {
        count();
        const std::string_view t = m_cursor.skipValue();
        const char *end = t.data() + t.size();
        if (t.starts_with('-')) {
            std::int64_t n = 0;
            const auto r = std::from_chars(t.data(), end, n);
            if (r.ec != std::errc() || r.ptr != end)
                pairwell::json::TextCursor::refuse();
            return std::to_string(n);
        }
        std::uint64_t n = 0;
        const auto r = std::from_chars(t.data(), end, n);
        if (t.empty() || r.ec != std::errc() || r.ptr != end)
            pairwell::json::TextCursor::refuse();
        return std::to_string(n);
    }

    // Nothing but white space may follow the reply's value.
    void end()
    {
        if (!m_cursor.atEnd())
            pairwell::json::TextCursor::refuse();
    }

private:
    pairwell::json::TextCursor m_cursor;
    std::size_t m_left;
    std::string m_scratch;
};

} // namespace quillmere::relay
