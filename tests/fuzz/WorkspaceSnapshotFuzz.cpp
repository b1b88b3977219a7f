// The workspace snapshot, the largest record the app reads: the reply of
// "snapshot", decoded whole or not at all.
#include "service/records/Workspace.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (const auto value = parsed(text(data, size)))
        decodeChecked<quillmere::Workspace>(*value, "workspace snapshot");
    return 0;
}
