#pragma once

// The fast reader of long replies: records pulled straight from the bytes
// through their field descriptions (RecordFields.h), building no values on
// the way. It reads only what the codec reads the same way; anything else
// (malformed text, a wrong type, an unknown enumeration text, a missing or
// null required key, a number written in a rare form) is read again by the
// codec, which either reads it too or says why not, so every failure reads
// exactly as it does there.

#include "pairwell/json/Json.h"

#include <any>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

namespace json = pairwell::json;

struct Workspace;
struct WorkspaceChanges;

// One reply line, read in a single pass when its data is asked for: the
// envelope's keys as codec values, its "data" straight into the type the
// request wants.
class FastReply
{
public:
    // Holds the line; nothing is read yet.
    explicit FastReply(std::string line);
    ~FastReply();

    FastReply(const FastReply &) = delete;
    FastReply &operator=(const FastReply &) = delete;

    // The id a reply line ends with, `,"id":"…"}` or `{"id":"…"}` as the
    // service writes it (keys in byte order, so "id" comes after "data"):
    // the guess that picks the reader before the line is read. None for
    // any other ending. data() reads the real one.
    static std::optional<std::string_view> trailingId(std::string_view line);

    // The reply's "data" decoded as T (a null or absent "data" reads as
    // null). Throws json::DecodeError as the codec would. Reads the whole
    // line, the envelope too; when the codec would not read the line as an
    // object, wellFormed() is false afterwards and it throws.
    template <class T> T data();

    // After data(): whether the codec would read the line at all, and the
    // reply object without its "data" (null when not well-formed).
    bool wellFormed() const { return m_wellFormed; }
    const json::Value &envelope() const { return m_envelope; }

    // Gives the line back, for a reader that wants it after all.
    std::string takeLine() { return std::move(m_line); }

private:
    // The line read by the codec: the envelope kept, the data handed back.
    // Throws json::DecodeError when the codec would not read the line.
    json::Value readEnvelope();

    std::string m_line;
    json::Value m_envelope;
    bool m_wellFormed = false;
};

// Decodes text as T through the fast reader. Throws json::DecodeError as
// json::decodeAs<T>(json::parse(text)) would, for the same text.
template <class T> T decodeFast(std::string_view text);

// The reply types a typed call can decode through the fast reader.
template <class T> struct FastReader
{
    static constexpr std::any (*decode)(FastReply &) = nullptr;
};

// The "data" of a reply as a Workspace, and as an optional one.
std::any fastWorkspaceData(FastReply &reply);
std::any fastOptionalWorkspaceData(FastReply &reply);
std::any fastWorkspaceChangesData(FastReply &reply);

template <> struct FastReader<Workspace>
{
    static constexpr std::any (*decode)(FastReply &) = &fastWorkspaceData;
};

template <> struct FastReader<std::optional<Workspace>>
{
    static constexpr std::any (*decode)(FastReply &) = &fastOptionalWorkspaceData;
};

template <> struct FastReader<WorkspaceChanges>
{
    static constexpr std::any (*decode)(FastReply &) = &fastWorkspaceChangesData;
};

} // namespace quillmere
