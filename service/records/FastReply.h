#pragma once

// The fast reader of long replies: one pass of a SIMD parser over the text,
// then the records read straight from its document through their field
// descriptions (RecordFields.h), by the same strict rules as the codec.
// Text the fast parser refuses is left to the codec, which says why, so
// every failure reads exactly as it does there.

#include "pairwell/json/Json.h"

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

namespace json = pairwell::json;

struct Workspace;

// One reply line as the fast parser read it.
class FastReply
{
public:
    // None when the fast parser refuses the text.
    static std::unique_ptr<FastReply> parse(std::string_view line);
    ~FastReply();

    FastReply(const FastReply &) = delete;
    FastReply &operator=(const FastReply &) = delete;

    // The reply object without its "data", as codec values; null when the
    // text is not an object.
    const json::Value &envelope() const { return m_envelope; }

    // The reply's "data" decoded as T (a null or absent "data" reads as
    // null). Throws json::DecodeError as the codec would.
    template <class T> T data() const;

private:
    struct Document;

    FastReply();

    std::unique_ptr<Document> m_document;
    json::Value m_envelope;
};

// Decodes text as T through the fast reader. Throws json::DecodeError as
// json::decodeAs<T>(json::parse(text)) would, for the same text.
template <class T> T decodeFast(std::string_view text);

// The reply types a typed call can decode through the fast reader.
template <class T> struct FastReader
{
    static constexpr std::any (*decode)(const FastReply &) = nullptr;
};

// The "data" of a reply as a Workspace, and as an optional one.
std::any fastWorkspaceData(const FastReply &reply);
std::any fastOptionalWorkspaceData(const FastReply &reply);

template <> struct FastReader<Workspace>
{
    static constexpr std::any (*decode)(const FastReply &) = &fastWorkspaceData;
};

template <> struct FastReader<std::optional<Workspace>>
{
    static constexpr std::any (*decode)(const FastReply &) = &fastOptionalWorkspaceData;
};

} // namespace quillmere
