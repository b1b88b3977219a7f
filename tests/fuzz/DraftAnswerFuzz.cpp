// An agent's answer to a quick-capture draft, which the workspace service
// reads into a task's details.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/TaskDraftAnswer.h"

using namespace quillmere::fuzz;
namespace ws = quillmere::workspace;

namespace {

void draftAnswer(std::string_view in)
{
    const std::set<std::string> boards{"board-1", "board-2"};
    const auto draft = ws::readTaskDraftAnswer(in, boards);
    if (!draft)
        return;
    if (draft->title.empty())
        fault("draft_answer", "a draft without a title passed");
    if (draft->projectId && !boards.count(*draft->projectId))
        fault("draft_answer", "a draft kept a project that is not a board");
    // What passed reads back the same, as the service sends it and the app reads it.
    const json::Value sent = encode(*draft);
    if (ws::readTaskDraftAnswer(json::write(sent), boards) != draft
        || json::decodeAs<quillmere::AgentDraft>(sent) != *draft)
        fault("draft_answer", "a draft does not read back from its own text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    draftAnswer(text(data, size));
    return 0;
}
