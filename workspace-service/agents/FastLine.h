#pragma once

// The adapters' fast road for the lines an agent writes most (streamed text,
// a command and its output): the few fields they need are pulled straight
// from the line's bytes with the bounded cursor, no JSON tree built. The
// cursor takes only what the full parse reads the same way; any line it
// refuses, and any shape an adapter's fast reader does not know, is read
// with parseObject() as before, so deep lines, lone surrogates, invalid
// bytes and huge numbers keep their handling.

#include "pairwell/json/TextCursor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::agents::fast {

using pairwell::json::TextCursor;

// The cursor copies bytes of 0x80 and up as they are, where the full parse
// refuses a line whose strings are not UTF-8: the whole line is checked first.
bool isUtf8(std::string_view line);

[[noreturn]] inline void refuse()
{
    TextCursor::refuse();
}

// A key read a second time: the full parse keeps the last value, the fast
// readers act on the first. Rare enough to leave to it.
struct Seen
{
    unsigned bits = 0;
    void once(unsigned bit)
    {
        if (bits & bit)
            refuse();
        bits |= bit;
    }
};

// Reads `line` as one JSON object, `member(cursor, key)` reading (or reading
// past) the value of each key; false when the line is not UTF-8, the cursor
// refuses it, text follows the object, or `member` refused.
template <class Member> bool readLineObject(std::string_view line, Member &&member)
{
    if (!isUtf8(line))
        return false;
    try {
        TextCursor c(line);
        c.object([&](std::string_view key) { member(c, key); });
        return c.atEnd();
    } catch (const pairwell::json::TextRefused &) {
        return false;
    }
}

// Each element of an array with `item(cursor)`; any other value is read past
// (the adapters read a member of the wrong type as absent).
template <class Item> bool eachItem(TextCursor &c, Item &&item)
{
    if (c.peek() != '[') {
        c.skipValue();
        return false;
    }
    c.array([&] { item(c); });
    return true;
}

// Each member of an object, as above.
template <class Member> bool eachMember(TextCursor &c, Member &&member)
{
    if (c.peek() != '{') {
        c.skipValue();
        return false;
    }
    c.object([&](std::string_view key) { member(c, key); });
    return true;
}

// A text as textOf() reads it: the string, or empty for a value of another
// type. Whether it was a string.
inline bool text(TextCursor &c, std::string &out)
{
    if (c.peek() == '"') {
        c.stringInto(out);
        return true;
    }
    c.skipValue();
    out.clear();
    return false;
}

inline std::optional<std::string> optionalText(TextCursor &c)
{
    std::string out;
    if (!text(c, out))
        return std::nullopt;
    return out;
}

// A whole number as integerOf() reads it: none for a value of another type.
// A number the codec reads as a double (a fraction, an exponent, past 64
// bits) is refused.
inline std::optional<std::int64_t> integer(TextCursor &c)
{
    const char first = c.peek();
    if (first == '-' || (first >= '0' && first <= '9'))
        return c.integer();
    c.skipValue();
    return std::nullopt;
}

// As flagOf() reads it: true only for `true`.
inline bool flag(TextCursor &c)
{
    const char first = c.peek();
    if (first == 't' || first == 'f')
        return c.boolean();
    c.skipValue();
    return false;
}

} // namespace quillmere::agents::fast
