// Links other programs hand the app: task links of the app's URL scheme (from
// a browser, a terminal, another app) and the run-status links of the phone's
// run surface. A link read must write back to a link that reads the same.
#include "pairwell/companion/core/CompanionRunSurface.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace pairwell;
using namespace quillmere::fuzz;

namespace {

void taskLink(std::string_view url)
{
    const auto link = QuillmereTaskLink::parse(url);
    if (!link)
        return;
    (void)std::hash<QuillmereTaskLink>{}(*link);
    if (link->suggestedPrompt)
        return; // prompts are only ever read
    for (const bool preview : {false, true}) {
        const auto written = link->messageId ? QuillmereTaskLink::url(link->taskId, *link->messageId, preview)
                                             : QuillmereTaskLink::url(link->taskId, preview);
        if (!written || QuillmereTaskLink::parse(*written) != link)
            fault("task link", "a link does not read back from its own text");
    }
}

void runSurfaceRoute(std::string_view url)
{
    const auto route = CompanionRunSurfaceRoute::fromUrl(url);
    if (!route)
        return;
    const auto written = route->url();
    if (!written || CompanionRunSurfaceRoute::fromUrl(*written) != route)
        fault("run surface route", "a route does not read back from its own link");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    taskLink(text(data, size));
    runSurfaceRoute(text(data, size));
    return 0;
}
