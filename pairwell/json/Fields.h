#pragma once

// A record's fields described once: its members and the keys they travel
// under. The description drives the strict reader, the writer to values and
// the direct writer to text, so a record's keys live in one place.
//
// A record R takes part by declaring, in its own namespace,
//     constexpr auto fieldsOf(pairwell::json::Tag<R>)
//     {
//         return std::tuple{pairwell::json::field("id", &R::id), ...};
//     }
// in declaration order. A member of type std::optional<T> is optional:
// absent or null reads as none, and none is left out when written. Any
// other member is required: absent or null fails.
//
// A field whose wire form is not its type's own names that form third:
//     field("signature", &R::signature, pairwell::json::base64)
// (the forms are below: base64, finite, lenient, orElse, orEmpty, orNull).

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/WriteText.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pairwell::json {

// The writers, declared ahead of the forms that call them.
template <class T> Value toValue(const T &value);
template <class T> Value toValue(const std::vector<T> &values);
template <class T> Value toValue(const std::map<std::string, T> &values);
template <class T> void writeText(std::string &out, const T &value, WriteOptions options);
template <class T> void writeText(std::string &out, const std::vector<T> &values, WriteOptions options);
template <class T> void writeText(std::string &out, const std::map<std::string, T> &values, WriteOptions options);

// The forms a field's value takes on the wire. Each reads a present value
// that is not null, and writes one.
namespace form {

// The type's own reader and writer.
struct Plain
{
    template <class T> static T read(const Value &v, const Path &p) { return decodeAs<T>(v, p); }
    template <class T> static Value write(const T &value) { return toValue(value); }
    template <class T> static void writeText(std::string &out, const T &value, WriteOptions options)
    {
        json::writeText(out, value, options);
    }
};

// Bytes (or a string of bytes) as standard Base64 text with padding. (The
// type's own form would be an array of numbers, or the bytes as text.)
struct Base64
{
    template <class T> static T read(const Value &v, const Path &p)
    {
        static_assert(std::is_same_v<T, Bytes> || std::is_same_v<T, std::string>);
        if (!v.is_string())
            failType(p, "a Base64 string", v);
        auto bytes = base64Decode(v.get_ref<const std::string &>());
        if (!bytes)
            fail(DecodeError::Kind::Corrupt, p, "not valid Base64");
        if constexpr (std::is_same_v<T, std::string>)
            return std::string(bytes->begin(), bytes->end());
        else
            return std::move(*bytes);
    }
    template <class T> static Value write(const T &bytes) { return base64Encode(bytes); }
    template <class T> static void writeText(std::string &out, const T &bytes, WriteOptions options)
    {
        writeStringTo(out, base64Encode(bytes), options);
    }
};

// A finite number, negative zero read and written as zero: a signed form
// writes the shortest text of the double, and "-0" would read back as the
// integer 0, so the value read back must write the same text.
struct Finite
{
    template <class T> static double read(const Value &v, const Path &p)
    {
        static_assert(std::is_same_v<T, double>);
        const double d = decodeAs<double>(v, p);
        if (!std::isfinite(d))
            fail(DecodeError::Kind::WrongType, p, "not a finite number");
        return d + 0.0;
    }
    static Value write(double d) { return d + 0.0; }
    static void writeText(std::string &out, double d, WriteOptions) { writeNumberTo(out, d + 0.0); }
};

// For an optional member: a present value that does not read gives none, as
// an absent one does, and does not fail the record.
struct Lenient : Plain
{
    template <class T> static std::optional<T> read(const Value &v, const Path &p)
    {
        try {
            return decodeAs<T>(v, p);
        } catch (const DecodeError &) {
            return std::nullopt;
        }
    }
};

// For a member that is not optional: absent or null reads as the empty
// value. It is always written.
struct OrEmpty : Plain
{
};

// For an optional member: none is written as null instead of being left
// out. Read as any optional member is.
struct OrNull : Plain
{
};

// For a required enumeration: a text outside the table reads as `Fallback`,
// so a newer peer's case does not fail an older reader; a value that is no
// text still fails.
template <auto Fallback> struct OrElse : Plain
{
    template <class T> static T read(const Value &v, const Path &p)
    {
        static_assert(std::is_same_v<T, decltype(Fallback)>);
        if (!v.is_string())
            failType(p, "a string", v);
        return valueOf<T>(v.get_ref<const std::string &>()).value_or(Fallback);
    }
};

} // namespace form

template <auto Fallback> inline constexpr form::OrElse<Fallback> orElse{};
inline constexpr form::Base64 base64{};
inline constexpr form::Finite finite{};
inline constexpr form::Lenient lenient{};
inline constexpr form::OrEmpty orEmpty{};
inline constexpr form::OrNull orNull{};

template <class R, class M, class Form = form::Plain> struct Field
{
    using Wire = Form;
    std::string_view key;
    M R::*member;
};

template <class R, class M> constexpr Field<R, M> field(std::string_view key, M R::*member)
{
    return {key, member};
}

template <class R, class M, class Form> constexpr Field<R, M, Form> field(std::string_view key, M R::*member, Form)
{
    return {key, member};
}

template <class R>
concept Described = requires
{
    fieldsOf(Tag<R>{});
};

template <class M> struct OptionalMember : std::false_type
{
};
template <class M> struct OptionalMember<std::optional<M>> : std::true_type
{
    using Inner = M;
};

// Reading.

template <class R, class M, class Form> void readField(const Object &o, const Field<R, M, Form> &f, R &out)
{
    const Value *v = o.find(f.key);
    if constexpr (OptionalMember<M>::value) {
        static_assert(!std::is_same_v<Form, form::OrEmpty>, "an optional member reads absent as none");
        if (!v || v->is_null())
            out.*f.member = std::nullopt;
        else
            out.*f.member = Form::template read<typename OptionalMember<M>::Inner>(*v, Path(o.path(), f.key));
    } else {
        static_assert(!std::is_same_v<Form, form::Lenient> && !std::is_same_v<Form, form::OrNull>,
                      "only an optional member can read as none");
        if (!v || v->is_null()) {
            if constexpr (std::is_same_v<Form, form::OrEmpty>) {
                out.*f.member = M{};
                return;
            } else {
                fail(DecodeError::Kind::Missing, Path(o.path(), f.key),
                     v ? "required key is null" : "required key is missing");
            }
        }
        out.*f.member = Form::template read<M>(*v, Path(o.path(), f.key));
    }
}

// Fields are read in declaration order, so the first bad one is the one
// reported.
template <Described R> R decodeFields(const Value &v, const Path &p)
{
    const Object o(v, p);
    R out{};
    std::apply([&](const auto &...f) { (readField(o, f, out), ...); }, fieldsOf(Tag<R>{}));
    return out;
}

// A described record without a reader of its own reads through its fields
// (found by argument-dependent lookup through Tag).
template <Described R> R decode(const Value &v, const Path &p, Tag<R>)
{
    return decodeFields<R>(v, p);
}

// Writing to values.

template <class T> Value toValue(const std::vector<T> &values)
{
    Value out = Value::array();
    out.get_ref<Value::array_t &>().reserve(values.size());
    for (const T &v : values)
        out.push_back(toValue(v));
    return out;
}

template <class T> Value toValue(const std::map<std::string, T> &values)
{
    Value out = Value::object();
    for (const auto &[key, v] : values)
        out.emplace(key, toValue(v));
    return out;
}

template <Described R> Value encodeFields(const R &record);

template <class T> Value toValue(const T &value)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>
                  || std::is_same_v<T, double> || std::is_same_v<T, Value>)
        return Value(value);
    else if constexpr (TextEnum<T>)
        return encode(value);
    else if constexpr (Described<T>)
        return encodeFields(value);
    else
        return encode(value); // the type's own writer, found by ADL
}

template <Described R> Value encodeFields(const R &record)
{
    Value o = Value::object();
    std::apply(
        [&](const auto &...f) {
            const auto put = [&](const auto &one) {
                using Wire = typename std::remove_cvref_t<decltype(one)>::Wire;
                const auto &member = record.*one.member;
                if constexpr (OptionalMember<std::remove_cvref_t<decltype(member)>>::value) {
                    if (member)
                        o.emplace(one.key, Wire::write(*member));
                    else if constexpr (std::is_same_v<Wire, form::OrNull>)
                        o.emplace(one.key, nullptr);
                } else {
                    o.emplace(one.key, Wire::write(member));
                }
            };
            (put(f), ...);
        },
        fieldsOf(Tag<R>{}));
    return o;
}

// Writing text directly, without building values: the same bytes as
// write(encodeFields(record)), keys in byte order.

namespace detail {

// The fields' positions in the byte order of their keys.
template <class Fields> constexpr auto keyOrder(const Fields &fields)
{
    constexpr std::size_t n = std::tuple_size_v<Fields>;
    std::array<std::string_view, n> keys{};
    std::apply(
        [&](const auto &...f) {
            std::size_t i = 0;
            ((keys[i++] = f.key), ...);
        },
        fields);
    std::array<std::size_t, n> order{};
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    // char_traits<char> compares as unsigned bytes, as the value writer's map does.
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && keys[order[j]] < keys[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    return order;
}

} // namespace detail

template <class T> void writeText(std::string &out, const std::vector<T> &values, WriteOptions options)
{
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        writeText(out, values[i], options);
    }
    out += ']';
}

template <class T> void writeText(std::string &out, const std::map<std::string, T> &values, WriteOptions options)
{
    out += '{';
    bool first = true;
    for (const auto &[key, v] : values) {
        if (!first)
            out += ',';
        first = false;
        writeStringTo(out, key, options);
        out += ':';
        writeText(out, v, options);
    }
    out += '}';
}

namespace detail {

// Whether a key is written as it is, under any options: printable ASCII
// without quote, backslash or slash.
constexpr bool plainKey(std::string_view key)
{
    for (const char c : key)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '/')
            return false;
    return true;
}

template <class Fields> constexpr bool plainKeys(const Fields &fields)
{
    return std::apply([](const auto &...f) { return (plainKey(f.key) && ...); }, fields);
}

} // namespace detail

namespace detail {

// No member's value comes from elsewhere.
struct NoValueGiven
{
    void operator()(std::string &) const {}
};

} // namespace detail

// A record written as writeRecord writes it, but for the member keyed `key`,
// whose value `writeValue(out)` writes (always present, even for an optional
// member): text kept from an earlier writing goes in as it is, without
// building the member's values, and the keys are written once.
template <Described R, class WriteValue>
void writeRecordWith(std::string &out, const R &record, WriteOptions options, std::string_view key,
                     const WriteValue &writeValue)
{
    static constexpr auto fields = fieldsOf(Tag<R>{});
    static constexpr auto order = detail::keyOrder(fields);
    // So keys are copied as they are, without the escaping pass.
    static_assert(detail::plainKeys(fields), "a record's keys are plain ASCII");
    constexpr bool anyGiven = !std::is_same_v<WriteValue, detail::NoValueGiven>;
    out += '{';
    bool first = true;
    const auto writeOne = [&](const auto &f) {
        using Wire = typename std::remove_cvref_t<decltype(f)>::Wire;
        const auto &member = record.*f.member;
        const auto writeKey = [&] {
            out += first ? "\"" : ",\"";
            first = false;
            out += f.key;
            out += "\":";
        };
        if (anyGiven && std::string_view(f.key) == key) {
            writeKey();
            writeValue(out);
        } else if constexpr (OptionalMember<std::remove_cvref_t<decltype(member)>>::value) {
            if (member) {
                writeKey();
                Wire::writeText(out, *member, options);
            } else if constexpr (std::is_same_v<Wire, form::OrNull>) {
                writeKey();
                out += "null";
            }
        } else {
            writeKey();
            Wire::writeText(out, member, options);
        }
    };
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (writeOne(std::get<order[K]>(fields)), ...);
    }(std::make_index_sequence<order.size()>{});
    out += '}';
}

template <Described R> void writeRecord(std::string &out, const R &record, WriteOptions options = {})
{
    writeRecordWith(out, record, options, {}, detail::NoValueGiven{});
}

template <class T> void writeText(std::string &out, const T &value, WriteOptions options)
{
    if constexpr (std::is_same_v<T, std::string>)
        writeStringTo(out, value, options);
    else if constexpr (std::is_same_v<T, bool>)
        out += value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
        writeNumberTo(out, value);
    else if constexpr (TextEnum<T>)
        writeStringTo(out, textOf(value), options);
    else if constexpr (Described<T>)
        writeRecord(out, value, options);
    else if constexpr (std::is_same_v<T, Value>)
        writeTo(out, value, options);
    else
        writeTo(out, encode(value), options); // the type's own writer, found by ADL
}

} // namespace pairwell::json
