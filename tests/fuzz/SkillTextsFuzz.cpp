// Texts the workspace service reads about skills and drafts: a SKILL.md's
// front matter and an agent's answer to a quick-capture draft. The first
// byte picks the reader.
#include "tests/fuzz/FuzzSupport.h"
#include "workspace-service/SkillFrontMatter.h"
#include "workspace-service/TaskDraftAnswer.h"

using namespace quillmere::fuzz;
namespace ws = quillmere::workspace;

namespace {

void frontMatter(std::string_view in)
{
    const auto read = ws::readSkillFrontMatter(in);
    if (!read)
        return;
    if (read->name.empty() || read->name.size() > ws::kMaxFrontMatterValue
        || read->description.size() > ws::kMaxFrontMatterValue || read->bodyOffset > in.size())
        fault("skill_texts", "front matter read past its limits");
}

void draftAnswer(std::string_view in)
{
    const std::set<std::string> boards{"board-1", "board-2"};
    const auto draft = ws::readTaskDraftAnswer(in, boards);
    if (!draft)
        return;
    if (draft->title.empty())
        fault("skill_texts", "a draft without a title passed");
    if (draft->projectId && !boards.count(*draft->projectId))
        fault("skill_texts", "a draft kept a project that is not a board");
    // What passed reads back the same, as the service sends it and the app reads it.
    const json::Value sent = encode(*draft);
    if (ws::readTaskDraftAnswer(json::write(sent), boards) != draft
        || json::decodeAs<quillmere::AgentDraft>(sent) != *draft)
        fault("skill_texts", "a draft does not read back from its own text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view in = text(data + 1, size - 1);
    if (data[0] % 2 == 0)
        frontMatter(in);
    else
        draftAnswer(in);
    return 0;
}
