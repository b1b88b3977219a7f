// What a local model server answers: the chat-completions envelope with the
// structured answer inside it, the task assistant's routing answer read and
// its planned actions checked against a workspace, and the models listing of
// the availability probe. The byte 0xFF followed by a count byte c repeats the byte before it
// 2^(c % 21) times, so a few bytes stand for replies past the size limit or
// nested past the depth limit.
#include "tests/fuzz/FuzzSupport.h"

#include "model/AssistantAnswer.h"
#include "platform/ondevice/LocalServerReply.h"

#include <QString>

using namespace quillmere::fuzz;
namespace ondevice = quillmere::ondevice;

namespace {

std::string expanded(std::string_view in)
{
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::uint8_t(in[i]) == 0xFF && i + 1 < in.size() && !out.empty()) {
            const std::size_t count = std::size_t(1) << (std::uint8_t(in[i + 1]) % 21);
            out.append(count, out.back());
            ++i;
            continue;
        }
        out += in[i];
    }
    return out;
}

const ondevice::GenerationSchema &planSchema()
{
    static const ondevice::GenerationSchema schema{
        .name = "RevisedPlan",
        .schema = json::Value{{"type", "object"},
                              {"properties",
                               {{"markdown", {{"type", "string"}}},
                                {"lines", {{"type", "array"}, {"items", {{"type", "string"}}}, {"maxItems", 8}}}}},
                              {"required", {"markdown"}}}};
    return schema;
}

std::optional<json::Value> envelope(const std::string &body, const ondevice::GenerationSchema &schema)
{
    json::Value answer;
    try {
        answer = ondevice::decodeChatReply(body, schema);
    } catch (const ondevice::ModelFailedError &) {
        return std::nullopt;
    }
    if (body.size() > ondevice::kMaxReplyBytes)
        fault("ondevice_reply", "a reply over the size limit was read");
    if (!ondevice::followsSchema(answer, schema.schema))
        fault("ondevice_reply", "an answer off the schema passed");
    // What passed, sent again in a fresh envelope, reads back the same.
    const json::Value again{
        {"choices", json::Value::array({json::Value{{"message", {{"content", json::write(answer)}}}}})}};
    if (ondevice::decodeChatReply(json::write(again), schema) != answer)
        fault("ondevice_reply", "an answer does not read back from its own text");
    return answer;
}

const quillmere::Workspace &fixtureWorkspace()
{
    static const quillmere::Workspace workspace = [] {
        quillmere::Workspace w;
        w.boards.push_back({.id = "A", .name = "Web", .icon = {}, .position = 0, .revision = 1, .createdAt = {}});
        quillmere::WorkItem live;
        live.id = "t1";
        live.boardId = "A";
        live.title = "Fix login";
        live.revision = 3;
        quillmere::WorkItem trashed = live;
        trashed.id = "t2";
        trashed.deleted = true;
        w.tasks = {live, trashed};
        return w;
    }();
    return workspace;
}

void routing(const json::Value &value)
{
    const auto answer = quillmere::readAssistantAnswer(value);
    if (!answer)
        return;
    if (QString::fromStdString(answer->reply).size() > quillmere::kAssistantReplyUnits
        || answer->actions.size() > std::size_t(quillmere::kAssistantMaxActions))
        fault("ondevice_reply", "a routing answer past its bounds was read");
    for (const quillmere::PlannedAction &action : answer->actions) {
        const quillmere::CheckedAction checked = quillmere::checkAction(action, fixtureWorkspace());
        if (checked.refusal)
            continue;
        const quillmere::WorkItem *task = nullptr;
        for (const quillmere::WorkItem &t : fixtureWorkspace().tasks)
            if (t.id == action.taskId)
                task = &t;
        if (!task || task->revision != action.revision
            || (task->deleted && action.kind != quillmere::PlannedKind::restore))
            fault("ondevice_reply", "an action on a missing, trashed or changed task passed its check");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string in = expanded(text(data, size));
    envelope(in, planSchema());
    if (const auto answer = envelope(in, quillmere::assistantSchema()))
        routing(*answer);
    // The routing reader also takes the bytes as the answer itself.
    if (const auto value = parsed(in))
        routing(*value);
    if (const auto model = ondevice::firstListedModel(in); model && model->empty())
        fault("ondevice_reply", "an empty model name was listed");
    return 0;
}
