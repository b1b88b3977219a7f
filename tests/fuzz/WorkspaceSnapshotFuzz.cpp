// The workspace snapshot, the largest record the app reads: the reply of
// "snapshot", decoded whole or not at all, by the codec and by the fast
// reader that long replies take. The two must agree on every input: the
// same record, or a failure of the same kind at the same path. The same
// bytes are also read as a whole reply line, envelope and all, where the
// fast reader must take exactly the lines the codec takes. And as the reply
// of "changes_since", by both readers.
#include "service/records/FastReply.h"
#include "service/records/Workspace.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;
using pairwell::json::DecodeError;

namespace {

// The fast reader against the codec on the same bytes, read as T: the same
// record, or a failure of the same kind at the same path.
template <class T> void compareReaders(std::string_view bytes, const char *what)
{
    std::optional<T> codec;
    std::optional<DecodeError> codecError;
    try {
        codec = pairwell::json::decodeAs<T>(pairwell::json::parse(bytes));
    } catch (const DecodeError &e) {
        codecError = e;
    }
    try {
        const T fast = quillmere::decodeFast<T>(bytes);
        if (!codec || !(fast == *codec))
            fault(what, "the fast reader read what the codec refused, or read it differently");
    } catch (const DecodeError &e) {
        if (!codecError || e.kind() != codecError->kind() || e.path() != codecError->path()
            || e.detail() != codecError->detail())
            fault(what, "the fast reader refused differently from the codec");
    }
}

// The bytes as a reply line, as the service client's reader thread reads
// a long one: the envelope as the codec reads it, "data" as a snapshot.
void compareReplyLine(std::string_view bytes)
{
    const std::optional<pairwell::json::Value> codec = parsed(bytes);
    quillmere::FastReply reply{std::string(bytes)};
    std::optional<std::optional<quillmere::Workspace>> fast;
    std::optional<DecodeError> fastError;
    try {
        fast = reply.data<std::optional<quillmere::Workspace>>();
    } catch (const DecodeError &e) {
        fastError = e;
    }
    const bool codecReads = codec && codec->is_object();
    if (reply.wellFormed() != codecReads)
        fault("workspace snapshot", "the fast reader took a reply line differently from the codec");
    if (!codecReads)
        return;
    pairwell::json::Value envelope = *codec;
    const auto data = envelope.find("data");
    const pairwell::json::Value dataValue = data != envelope.end() ? *data : pairwell::json::Value();
    if (data != envelope.end())
        envelope.erase(data);
    if (reply.envelope() != envelope)
        fault("workspace snapshot", "the fast reader read the envelope differently");
    try {
        const auto expected = pairwell::json::decodeAs<std::optional<quillmere::Workspace>>(dataValue);
        if (!fast || !(*fast == expected))
            fault("workspace snapshot", "the fast reader read a reply's data differently");
    } catch (const DecodeError &e) {
        if (!fastError || e.kind() != fastError->kind() || e.path() != fastError->path()
            || e.detail() != fastError->detail())
            fault("workspace snapshot", "the fast reader refused a reply's data differently");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = text(data, size);
    if (const auto value = parsed(bytes))
        decodeChecked<quillmere::Workspace>(*value, "workspace snapshot");
    compareReaders<quillmere::Workspace>(bytes, "workspace snapshot");
    compareReplyLine(bytes);
    // The reply of "changes_since", which carries a snapshot but its tasks.
    compareReaders<quillmere::WorkspaceChanges>(bytes, "workspace changes");
    return 0;
}
