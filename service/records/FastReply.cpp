#include "service/records/FastReply.h"

#include "service/records/RecordFields.h"

#include <simdjson.h>

#include <array>
#include <cmath>

namespace quillmere {

namespace {

namespace dom = simdjson::dom;
using json::DecodeError;
using json::Path;

// The codec's names for JSON types, so failures read the same on both roads.
const char *typeName(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::ARRAY:
        return "array";
    case dom::element_type::OBJECT:
        return "object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
        return "number";
    case dom::element_type::STRING:
        return "string";
    case dom::element_type::BOOL:
        return "boolean";
    case dom::element_type::NULL_VALUE:
        break;
    }
    return "null";
}

[[noreturn]] void failType(const Path &p, std::string_view expected, dom::element got)
{
    json::fail(DecodeError::Kind::WrongType, p, "expected " + std::string(expected) + ", found " + typeName(got));
}

json::Value toValue(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::ARRAY: {
        json::Value out = json::Value::array();
        for (const dom::element item : dom::array(e))
            out.push_back(toValue(item));
        return out;
    }
    case dom::element_type::OBJECT: {
        json::Value out = json::Value::object();
        // The codec keeps the last of repeated keys.
        for (const auto field : dom::object(e))
            out[std::string(field.key)] = toValue(field.value);
        return out;
    }
    case dom::element_type::INT64:
        return std::int64_t(e);
    case dom::element_type::UINT64:
        return std::uint64_t(e);
    case dom::element_type::DOUBLE:
        return double(e);
    case dom::element_type::STRING:
        return std::string(std::string_view(e));
    case dom::element_type::BOOL:
        return bool(e);
    case dom::element_type::NULL_VALUE:
        break;
    }
    return nullptr;
}

// A JSON null of a document that lives as long as the program: what an
// absent "data" reads as.
dom::element nullElement()
{
    static const simdjson::padded_string text(std::string_view("null"));
    static dom::parser parser;
    static const dom::element null = parser.parse(text).value();
    return null;
}

template <class T> struct Reader;

template <class T> T readAs(dom::element e, const Path &p)
{
    return Reader<T>::read(e, p);
}

// Types without a description of their own read through the codec.
template <class T> struct Reader
{
    static T read(dom::element e, const Path &p);
};

template <> struct Reader<std::string>
{
    static std::string read(dom::element e, const Path &p)
    {
        if (!e.is_string())
            failType(p, "a string", e);
        return std::string(std::string_view(e));
    }
};

template <> struct Reader<bool>
{
    static bool read(dom::element e, const Path &p)
    {
        if (!e.is_bool())
            failType(p, "a Boolean", e);
        return bool(e);
    }
};

// As json::wholeNumber: a whole number in the 64-bit signed range, written
// with a fraction or exponent only below 2^53.
template <> struct Reader<std::int64_t>
{
    static std::int64_t read(dom::element e, const Path &p)
    {
        switch (e.type()) {
        case dom::element_type::INT64:
            return std::int64_t(e);
        case dom::element_type::UINT64:
            // The parser gives this type only above INT64_MAX.
            json::fail(DecodeError::Kind::WrongType, p, "integer out of 64-bit range");
        case dom::element_type::DOUBLE: {
            constexpr double kExact = 9007199254740992.0;
            const double d = double(e);
            if (std::trunc(d) == d && d > -kExact && d < kExact)
                return static_cast<std::int64_t>(d);
            json::fail(DecodeError::Kind::WrongType, p, "expected a whole number below 2^53");
        }
        default:
            failType(p, "an integer", e);
        }
    }
};

template <> struct Reader<double>
{
    static double read(dom::element e, const Path &p)
    {
        switch (e.type()) {
        case dom::element_type::INT64:
            return static_cast<double>(std::int64_t(e));
        case dom::element_type::UINT64:
            return static_cast<double>(std::uint64_t(e));
        case dom::element_type::DOUBLE:
            return double(e);
        default:
            failType(p, "a number", e);
        }
    }
};

template <> struct Reader<json::Value>
{
    static json::Value read(dom::element e, const Path &) { return toValue(e); }
};

template <class T> struct Reader<std::optional<T>>
{
    static std::optional<T> read(dom::element e, const Path &p)
    {
        if (e.is_null())
            return std::nullopt;
        return readAs<T>(e, p);
    }
};

template <class T> struct Reader<std::vector<T>>
{
    static std::vector<T> read(dom::element e, const Path &p)
    {
        if (!e.is_array())
            failType(p, "an array", e);
        const dom::array items(e);
        std::vector<T> out;
        out.reserve(items.size());
        std::size_t i = 0;
        for (const dom::element item : items) {
            out.push_back(readAs<T>(item, Path(p, i)));
            ++i;
        }
        return out;
    }
};

template <class T> struct Reader<std::map<std::string, T>>
{
    static std::map<std::string, T> read(dom::element e, const Path &p)
    {
        if (!e.is_object())
            failType(p, "an object", e);
        // In key order, the last of repeated keys kept: the codec's object,
        // so the entry that fails first is the same one.
        std::map<std::string_view, dom::element> entries;
        for (const auto field : dom::object(e))
            entries.insert_or_assign(field.key, field.value);
        std::map<std::string, T> out;
        for (const auto &[key, value] : entries)
            out.emplace_hint(out.end(), std::string(key), readAs<T>(value, Path(p, key)));
        return out;
    }
};

template <class R> struct RecordReader
{
    static constexpr auto fields = fieldsOf(json::Tag<R>{});
    static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;

    static constexpr std::array<std::string_view, count> keys()
    {
        std::array<std::string_view, count> out{};
        std::apply(
            [&](const auto &...f) {
                std::size_t i = 0;
                ((out[i++] = f.key), ...);
            },
            fields);
        return out;
    }
    static constexpr auto kKeys = keys();
    static constexpr auto kOrder = json::detail::keyOrder(fields);

    // The writer sends keys in byte order, so the search starts just past the
    // last key found and nearly always hits at once.
    static std::size_t indexOf(std::string_view key, std::size_t &hint)
    {
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t at = (hint + n) % count;
            if (kKeys[kOrder[at]] == key) {
                hint = at + 1;
                return kOrder[at];
            }
        }
        return count;
    }

    template <class M> static void readField(const json::Field<R, M> &f, dom::element value, bool present, R &out,
                                             const Path &p)
    {
        const bool absent = !present || value.is_null();
        if constexpr (json::OptionalMember<M>::value) {
            if (!absent)
                out.*f.member = readAs<typename json::OptionalMember<M>::Inner>(value, Path(p, f.key));
        } else {
            if (absent)
                json::fail(DecodeError::Kind::Missing, Path(p, f.key),
                           present ? "required key is null" : "required key is missing");
            out.*f.member = readAs<M>(value, Path(p, f.key));
        }
    }

    static R read(dom::element e, const Path &p)
    {
        if (!e.is_object())
            failType(p, "an object", e);
        std::array<dom::element, count> values{};
        std::array<bool, count> present{};
        std::size_t hint = 0;
        for (const auto field : dom::object(e)) {
            const std::size_t i = indexOf(field.key, hint);
            if (i < count) {
                values[i] = field.value;
                present[i] = true;
            }
        }
        R out{};
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (readField(std::get<I>(fields), values[I], present[I], out, p), ...);
        }(std::make_index_sequence<count>{});
        return out;
    }
};

template <class T> T Reader<T>::read(dom::element e, const Path &p)
{
    if constexpr (json::Described<T>) {
        return RecordReader<T>::read(e, p);
    } else if constexpr (json::TextEnum<T>) {
        if (!e.is_string())
            failType(p, "a string", e);
        const std::string_view text(e);
        if (const auto value = json::valueOf<T>(text))
            return *value;
        json::fail(DecodeError::Kind::WrongType, p, "unknown value \"" + std::string(text) + "\"");
    } else {
        return json::decodeAs<T>(toValue(e), p);
    }
}

} // namespace

struct FastReply::Document
{
    dom::parser parser;
    dom::element root;
    std::optional<dom::element> data;
};

FastReply::FastReply() : m_document(std::make_unique<Document>()) {}

FastReply::~FastReply() = default;

std::unique_ptr<FastReply> FastReply::parse(std::string_view line)
{
    std::unique_ptr<FastReply> reply(new FastReply());
    Document &d = *reply->m_document;
    // The codec's nesting limit: deeper text goes to the codec, which refuses it.
    if (d.parser.allocate(line.size(), json::kMaxNestingDepth) != simdjson::SUCCESS)
        return nullptr;
    if (d.parser.parse(line.data(), line.size()).get(d.root) != simdjson::SUCCESS)
        return nullptr;
    if (!d.root.is_object())
        return reply;
    reply->m_envelope = json::Value::object();
    for (const auto field : dom::object(d.root)) {
        if (field.key == "data")
            d.data = field.value;
        else
            reply->m_envelope[std::string(field.key)] = toValue(field.value);
    }
    return reply;
}

template <class T> T FastReply::data() const
{
    return readAs<T>(m_document->data ? *m_document->data : nullElement(), Path());
}

template Workspace FastReply::data<Workspace>() const;
template std::optional<Workspace> FastReply::data<std::optional<Workspace>>() const;

std::any fastWorkspaceData(const FastReply &reply)
{
    return reply.data<Workspace>();
}

std::any fastOptionalWorkspaceData(const FastReply &reply)
{
    return reply.data<std::optional<Workspace>>();
}

template <class T> T decodeFast(std::string_view text)
{
    dom::parser parser;
    dom::element root;
    if (parser.allocate(text.size(), json::kMaxNestingDepth) != simdjson::SUCCESS
        || parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
        return json::decodeAs<T>(json::parse(text));
    return readAs<T>(root, Path());
}

template Workspace decodeFast<Workspace>(std::string_view);
template std::optional<Workspace> decodeFast<std::optional<Workspace>>(std::string_view);
template WorkItem decodeFast<WorkItem>(std::string_view);
template Board decodeFast<Board>(std::string_view);
template AgentRun decodeFast<AgentRun>(std::string_view);
template AgentAttentionPreference decodeFast<AgentAttentionPreference>(std::string_view);

} // namespace quillmere
