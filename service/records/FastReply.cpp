#include "service/records/FastReply.h"

#include "pairwell/json/TextCursor.h"
#include "service/records/RecordFields.h"

#include <simdjson.h>

#include <array>
#include <cstdint>

namespace quillmere {

namespace {

using json::TextCursor;
using json::TextRefused;

template <class T> void readInto(TextCursor &c, T &out);

// The cursor copies bytes of 0x80 and up as they are: the whole text is
// checked first, with a SIMD pass that costs little beside the reading.
bool isUtf8(std::string_view text)
{
    return simdjson::validate_utf8(text.data(), text.size());
}

// A default-constructed element to read into. Clang does not take records
// nested in other records as default-constructible, so those are built
// from a value.
template <class T> T &emplaceFresh(std::optional<T> &out)
{
    if constexpr (std::is_default_constructible_v<T>)
        return out.emplace();
    else
        return out.emplace(T{});
}

template <class T> T &appendFresh(std::vector<T> &out)
{
    if constexpr (std::is_default_constructible_v<T>)
        return out.emplace_back();
    else
        return out.emplace_back(T{});
}

template <class R> struct RecordReader
{
    static constexpr auto fields = fieldsOf(json::Tag<R>{});
    static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    static_assert(count <= 64, "presence is kept in one 64-bit word");
    static_assert(
        std::apply(
            [](const auto &...f) {
                return (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Wire, json::form::Plain> && ...);
            },
            fields),
        "the fast reader reads each value in its type's own form");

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

    template <std::size_t I> using Member = std::remove_cvref_t<decltype(std::declval<R &>().*std::get<I>(fields).member)>;

    // The fields that must be present and not null.
    static constexpr std::uint64_t required()
    {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return ((json::OptionalMember<Member<I>>::value ? std::uint64_t(0) : std::uint64_t(1) << I) | ...
                    | std::uint64_t(0));
        }(std::make_index_sequence<count>{});
    }
    static constexpr std::uint64_t kRequired = required();

    // The writer sends keys in byte order, so the search starts just past the
    // last key found and nearly always hits at once.
    static std::size_t indexOf(std::string_view key, std::size_t &hint)
    {
        for (std::size_t n = 0; n < count; ++n) {
            std::size_t at = hint + n;
            if (at >= count)
                at -= count;
            if (json::sameShortText(kKeys[kOrder[at]], key)) {
                hint = at + 1;
                return kOrder[at];
            }
        }
        return count;
    }

    // The writer leaves absent fields out, so a key that is not the next
    // one is mostly one of the few after it: they are tried where they stand
    // in the text before the key is read on its own. `count` when none is.
    static std::size_t guessKey(TextCursor &c, std::size_t &hint)
    {
        for (std::size_t at = hint; at < count; ++at) {
            if (c.keyIs(kKeys[kOrder[at]])) {
                hint = at + 1;
                return kOrder[at];
            }
        }
        return count;
    }

    // A repeated key counts as its last value, as in the codec, so every
    // field is read afresh.
    template <std::size_t I> static void readAt(TextCursor &c, R &out)
    {
        auto &member = out.*std::get<I>(fields).member;
        if constexpr (json::OptionalMember<Member<I>>::value) {
            if (c.null()) {
                member.reset();
            } else {
                readInto(c, emplaceFresh(member));
            }
        } else {
            // Null where a value is required: the codec says so.
            if (c.peek() == 'n')
                TextCursor::refuse();
            if constexpr (json::Described<Member<I>>)
                member = Member<I>{};
            // The order of all tasks, written before them, names each one.
            if constexpr (std::is_same_v<R, Workspace> && std::is_same_v<Member<I>, std::vector<WorkItem>>)
                member.reserve(out.allTasksOrder.size());
            // Most runs are a task's assigned one, written before them: a
            // floor for the count that spares the list most of its regrowing.
            if constexpr (std::is_same_v<R, Workspace> && std::is_same_v<Member<I>, std::vector<AgentRun>>)
                member.reserve(out.agentAssignments.size());
            readInto(c, member);
        }
    }

    using FieldReader = void (*)(TextCursor &, R &);
    static constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldReader, count>{&readAt<I>...};
    }(std::make_index_sequence<count>{});

    // Into a record as default-constructed: fields that do not come keep
    // their defaults.
    static void read(TextCursor &c, R &out)
    {
        std::uint64_t seen = 0;
        if (c.beginObject()) {
            std::size_t hint = 0;
            do {
                // Keys come in the writer's order: the next one is tried
                // first, as it stands in the text.
                std::size_t i = guessKey(c, hint);
                if (i == count) {
                    i = indexOf(c.key(), hint);
                    if (i == count) {
                        c.skipValue();
                        continue;
                    }
                }
                kReaders[i](c, out);
                seen |= std::uint64_t(1) << i;
            } while (c.nextMember());
        }
        if ((seen & kRequired) != kRequired)
            TextCursor::refuse();
    }
};

template <class T> struct Reader
{
    static void read(TextCursor &c, T &out)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            c.stringInto(out);
        } else if constexpr (std::is_same_v<T, bool>) {
            out = c.boolean();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            out = c.integer();
        } else if constexpr (std::is_same_v<T, double>) {
            out = c.number();
        } else if constexpr (json::Described<T>) {
            RecordReader<T>::read(c, out);
        } else if constexpr (json::TextEnum<T>) {
            std::string scratch;
            const std::string_view text = c.string(scratch);
            for (const auto &[value, t] : enumTexts(json::Tag<T>{})) {
                if (json::sameShortText(t, text)) {
                    out = value;
                    return;
                }
            }
            TextCursor::refuse();
        } else {
            // Values, and types with a reader of their own: the codec reads
            // the value's text, which the cursor has checked.
            out = json::decodeAs<T>(json::parse(c.skipValue()));
        }
    }
};

template <class T> struct Reader<std::optional<T>>
{
    static void read(TextCursor &c, std::optional<T> &out)
    {
        if (c.null()) {
            out.reset();
            return;
        }
        readInto(c, emplaceFresh(out));
    }
};

template <class T> struct Reader<std::vector<T>>
{
    static void read(TextCursor &c, std::vector<T> &out)
    {
        out.clear();
        c.array([&] { readInto(c, appendFresh(out)); });
    }
};

template <class T> struct Reader<std::map<std::string, T>>
{
    static void read(TextCursor &c, std::map<std::string, T> &out)
    {
        out.clear();
        // Keys come in byte order: each new one goes at the end, found there
        // at once. A repeated key still counts as its last value.
        c.object([&](std::string_view key) {
            std::string name(key);
            T value{};
            readInto(c, value);
            out.insert_or_assign(out.end(), std::move(name), std::move(value));
        });
    }
};

// Three required whole numbers: any other key, a repeated one or a missing
// one is left to the codec.
template <> struct Reader<TaskChangesSummary>
{
    static void read(TextCursor &c, TaskChangesSummary &out)
    {
        unsigned seen = 0;
        c.object([&](std::string_view key) {
            unsigned bit = 0;
            std::int64_t *into = nullptr;
            if (key == "files") {
                bit = 1, into = &out.files;
            } else if (key == "added") {
                bit = 2, into = &out.added;
            } else if (key == "deleted") {
                bit = 4, into = &out.deleted;
            } else {
                TextCursor::refuse();
            }
            if (seen & bit)
                TextCursor::refuse();
            seen |= bit;
            *into = c.integer();
        });
        if (seen != 7)
            TextCursor::refuse();
    }
};

template <class T> void readInto(TextCursor &c, T &out)
{
    Reader<T>::read(c, out);
}

// The whole text as one T, or none when the fast road refuses it.
template <class T> std::optional<T> tryFast(std::string_view text)
{
    try {
        TextCursor c(text);
        std::optional<T> out(std::in_place);
        readInto(c, *out);
        if (!c.atEnd())
            return std::nullopt;
        return out;
    } catch (const TextRefused &) {
    } catch (const json::DecodeError &) {
    }
    return std::nullopt;
}

} // namespace

FastReply::FastReply(std::string line) : m_line(std::move(line)) {}

FastReply::~FastReply() = default;

std::optional<std::string_view> FastReply::trailingId(std::string_view line)
{
    constexpr std::string_view kKey = "\"id\":\"";
    if (line.size() < kKey.size() + 3 || line.back() != '}' || line[line.size() - 2] != '"')
        return std::nullopt;
    const std::size_t at = line.rfind(kKey, line.size() - 2);
    if (at == std::string_view::npos || at == 0 || (line[at - 1] != ',' && line[at - 1] != '{'))
        return std::nullopt;
    const std::string_view id = line.substr(at + kKey.size(), line.size() - 2 - at - kKey.size());
    if (id.find_first_of("\"\\") != std::string_view::npos)
        return std::nullopt;
    return id;
}

json::Value FastReply::readEnvelope()
{
    m_wellFormed = false;
    m_envelope = json::Value();
    std::optional<json::Value> whole = json::tryParse(m_line);
    if (!whole || !whole->is_object())
        json::fail(json::DecodeError::Kind::Corrupt, json::Path(), "not a reply object");
    m_wellFormed = true;
    json::Value data;
    if (const auto it = whole->find("data"); it != whole->end()) {
        data = std::move(*it);
        whole->erase(it);
    }
    m_envelope = std::move(*whole);
    return data;
}

template <class T> T FastReply::data()
{
    // One pass: the data straight into records, the rest of the envelope
    // as values. A repeated key counts as its last, as in the codec.
    if (isUtf8(m_line)) {
        try {
            TextCursor c(m_line);
            json::Value envelope = json::Value::object();
            std::optional<T> out;
            c.object([&](std::string_view key) {
                if (key == "data") {
                    if (!out)
                        out.emplace();
                    else
                        *out = T{};
                    readInto(c, *out);
                } else {
                    std::string name(key);
                    envelope[name] = json::parse(c.skipValue());
                }
            });
            if (c.atEnd()) {
                if (!out)
                    out = tryFast<T>("null");
                if (out) {
                    m_envelope = std::move(envelope);
                    m_wellFormed = true;
                    return std::move(*out);
                }
            }
        } catch (const TextRefused &) {
        } catch (const json::DecodeError &) {
        }
    }
    // The codec reads it, or says why not.
    return json::decodeAs<T>(readEnvelope());
}

template Workspace FastReply::data<Workspace>();
template std::optional<Workspace> FastReply::data<std::optional<Workspace>>();
template WorkspaceChanges FastReply::data<WorkspaceChanges>();

std::any fastWorkspaceData(FastReply &reply)
{
    return reply.data<Workspace>();
}

std::any fastOptionalWorkspaceData(FastReply &reply)
{
    return reply.data<std::optional<Workspace>>();
}

std::any fastWorkspaceChangesData(FastReply &reply)
{
    return reply.data<WorkspaceChanges>();
}

template <class T> T decodeFast(std::string_view text)
{
    if (isUtf8(text))
        if (auto fast = tryFast<T>(text))
            return std::move(*fast);
    return json::decodeAs<T>(json::parse(text));
}

template Workspace decodeFast<Workspace>(std::string_view);
template std::optional<Workspace> decodeFast<std::optional<Workspace>>(std::string_view);
template WorkspaceChanges decodeFast<WorkspaceChanges>(std::string_view);
template WorkItem decodeFast<WorkItem>(std::string_view);
template Board decodeFast<Board>(std::string_view);
template AgentRun decodeFast<AgentRun>(std::string_view);
template AgentAttentionPreference decodeFast<AgentAttentionPreference>(std::string_view);

} // namespace quillmere
