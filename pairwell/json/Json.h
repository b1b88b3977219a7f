#pragma once

// Strict JSON decoding. Records decode through typed readers that fail on a
// wrong type, a missing required key, an integer with a fraction or an
// enumeration text they do not know; unknown keys are ignored.
//
// A type T takes part by declaring, in its own namespace,
//     T decode(const pairwell::json::Value &, const pairwell::json::Path &, pairwell::json::Tag<T>);
// and, when it is also written, `pairwell::json::Value encode(const T &)`.

#include "pairwell/Error.h"

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pairwell::json {

using Value = nlohmann::json;

template <class T> struct Tag
{
};

// Where a value sits in the document, kept as a chain of stack frames so the
// hot path builds no strings; it becomes text only for an error.
class Path
{
public:
    Path() = default;
    Path(const Path &parent, std::string_view key) : m_parent(&parent), m_key(key) {}
    Path(const Path &parent, std::size_t index) : m_parent(&parent), m_index(index), m_isIndex(true) {}

    std::string text() const;

private:
    const Path *m_parent = nullptr;
    std::string_view m_key;
    std::size_t m_index = 0;
    bool m_isIndex = false;
};

class DecodeError : public Error
{
public:
    // TooDeep: the text nests arrays and objects beyond ParseLimits::maxDepth.
    enum class Kind { Missing, WrongType, Corrupt, TooDeep };

    DecodeError(Kind kind, std::string path, std::string detail);

    Kind kind() const { return m_kind; }
    const std::string &path() const { return m_path; }
    // For logs and tests: which key failed and why. Never shown to the user.
    const std::string &detail() const { return m_detail; }
    std::string description() const override;

private:
    Kind m_kind;
    std::string m_path;
    std::string m_detail;
};

[[noreturn]] void fail(DecodeError::Kind kind, const Path &path, std::string detail);
[[noreturn]] void failType(const Path &path, std::string_view expected, const Value &got);

// How deeply arrays and objects may nest in text from outside. Copying,
// comparing, writing and destroying a value recurse once per level, so a
// document nested 200,000 deep would overflow the stack long after parsing;
// it is refused before any value is built. Nothing this system exchanges
// comes near 64 levels.
inline constexpr std::size_t kMaxNestingDepth = 64;

struct ParseLimits
{
    std::size_t maxDepth = kMaxNestingDepth;
};

// Parses UTF-8 JSON text: the one entry point for text from outside.
// Malformed text is a Corrupt DecodeError, nesting beyond `limits.maxDepth`
// a TooDeep one.
Value parse(std::string_view text, ParseLimits limits = {});
// The same, without the error: none for text that parse() refuses.
std::optional<Value> tryParse(std::string_view text, ParseLimits limits = {});
// Whether arrays and objects nest deeper than `maxDepth` anywhere outside
// strings; malformed text is scanned as far as it goes.
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth);

// The one integer rule of every reader: a whole number within the 64-bit
// signed range. A number written with a fraction or exponent counts when it is
// whole and below 2^53 in magnitude, where no two integers share a double;
// beyond it the text may have been rounded on the way in
// (-9223372036854775809 reads as the double -2^63). None for anything else,
// including unsigned values above INT64_MAX.
std::optional<std::int64_t> wholeNumber(const Value &v);

// Built-in readers.
std::string decode(const Value &v, const Path &p, Tag<std::string>);
bool decode(const Value &v, const Path &p, Tag<bool>);
std::int64_t decode(const Value &v, const Path &p, Tag<std::int64_t>);
double decode(const Value &v, const Path &p, Tag<double>);
Value decode(const Value &v, const Path &p, Tag<Value>);

template <class T> T decodeAs(const Value &v, const Path &p = {});

template <class T> std::vector<T> decode(const Value &v, const Path &p, Tag<std::vector<T>>)
{
    if (!v.is_array())
        failType(p, "an array", v);
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out.push_back(decodeAs<T>(v[i], Path(p, i)));
    return out;
}

template <class T> std::map<std::string, T> decode(const Value &v, const Path &p, Tag<std::map<std::string, T>>)
{
    if (!v.is_object())
        failType(p, "an object", v);
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it)
        out.emplace(it.key(), decodeAs<T>(it.value(), Path(p, it.key())));
    return out;
}

// JSON null decodes as absent.
template <class T> std::optional<T> decode(const Value &v, const Path &p, Tag<std::optional<T>>)
{
    if (v.is_null())
        return std::nullopt;
    return decodeAs<T>(v, p);
}

template <class T> T decodeAs(const Value &v, const Path &p)
{
    return decode(v, p, Tag<T>{});
}

// Reads the keys of one JSON object.
class Object
{
public:
    Object(const Value &v, Path path);
    // The object is read by reference: a temporary would be gone before its keys are read.
    Object(Value &&, Path) = delete;

    const Path &path() const { return m_path; }
    const Value &value() const { return m_value; }
    // nullptr when the key is absent.
    const Value *find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Missing, null or mistyped fails.
    template <class T> T required(std::string_view key) const
    {
        const Value *v = find(key);
        if (!v)
            fail(DecodeError::Kind::Missing, Path(m_path, key), "required key is missing");
        if (v->is_null())
            fail(DecodeError::Kind::Missing, Path(m_path, key), "required key is null");
        return decodeAs<T>(*v, Path(m_path, key));
    }

    // Absent or null gives none; a present value of the wrong type fails.
    template <class T> std::optional<T> optional(std::string_view key) const
    {
        const Value *v = find(key);
        if (!v || v->is_null())
            return std::nullopt;
        return decodeAs<T>(*v, Path(m_path, key));
    }

    // Three states where a record tells null from absent: outer none = absent,
    // inner none = null.
    template <class T> std::optional<std::optional<T>> nullable(std::string_view key) const
    {
        const Value *v = find(key);
        if (!v)
            return std::nullopt;
        if (v->is_null())
            return std::optional<T>{};
        return std::optional<T>{decodeAs<T>(*v, Path(m_path, key))};
    }

private:
    const Value &m_value;
    // By value: callers pass temporaries such as `Path()` (a dangling
    // reference here once made an error message read freed memory).
    Path m_path;
};

// Enumerations with wire or stored texts: one table each, one lookup each way.
// An enumeration E takes part by declaring its table in its own namespace,
// where argument-dependent lookup finds it:
//
//     constexpr pairwell::json::EnumTable<Priority, 2> enumTexts(pairwell::json::Tag<Priority>)
//     {
//         return {{{Priority::high, "High"}, {Priority::none, "None"}}};
//     }
//
// and gets textOf(value), valueOf<E>(text), the strict reader (decodeAs<E>,
// which fails with the path on a text outside the table) and encode(value).
template <class E, std::size_t N> using EnumTable = std::array<std::pair<E, std::string_view>, N>;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires
{
    enumTexts(Tag<E>{});
};

template <TextEnum E> constexpr std::string_view textOf(E value)
{
    for (const auto &[v, text] : enumTexts(Tag<E>{}))
        if (v == value)
            return text;
    return {};
}

// The case whose text is exactly `text`, or none.
template <TextEnum E> constexpr std::optional<E> valueOf(std::string_view text)
{
    for (const auto &[value, t] : enumTexts(Tag<E>{}))
        if (t == text)
            return value;
    return std::nullopt;
}

// Every case, in the table's order.
template <TextEnum E> constexpr auto allValues()
{
    constexpr auto table = enumTexts(Tag<E>{});
    std::array<E, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i)
        out[i] = table[i].first;
    return out;
}

template <TextEnum E> E decode(const Value &v, const Path &p, Tag<E>)
{
    if (!v.is_string())
        failType(p, "a string", v);
    const auto &text = v.get_ref<const std::string &>();
    if (const auto value = valueOf<E>(text))
        return *value;
    fail(DecodeError::Kind::WrongType, p, "unknown value \"" + text + "\"");
}

template <TextEnum E> Value encode(E value)
{
    return std::string(textOf(value));
}

} // namespace pairwell::json
