// The workspace snapshot, the largest record the app reads: the reply of
// "snapshot", decoded whole or not at all, by the codec and by the fast
// reader that long replies take. The two must agree on every input: the
// same record, or a failure of the same kind at the same path.
#include "service/records/FastReply.h"
#include "service/records/Workspace.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;
using pairwell::json::DecodeError;

namespace {

void compareReaders(std::string_view bytes, const std::optional<quillmere::Workspace> &codec,
                    const std::optional<DecodeError> &codecError)
{
    try {
        const quillmere::Workspace fast = quillmere::decodeFast<quillmere::Workspace>(bytes);
        if (!codec || !(fast == *codec))
            fault("workspace snapshot", "the fast reader read what the codec refused, or read it differently");
    } catch (const DecodeError &e) {
        if (!codecError || e.kind() != codecError->kind() || e.path() != codecError->path()
            || e.detail() != codecError->detail())
            fault("workspace snapshot", "the fast reader refused differently from the codec");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = text(data, size);
    std::optional<quillmere::Workspace> codec;
    std::optional<DecodeError> codecError;
    if (const auto value = parsed(bytes))
        decodeChecked<quillmere::Workspace>(*value, "workspace snapshot");
    try {
        codec = pairwell::json::decodeAs<quillmere::Workspace>(pairwell::json::parse(bytes));
    } catch (const DecodeError &e) {
        codecError = e;
    }
    compareReaders(bytes, codec, codecError);
    return 0;
}
