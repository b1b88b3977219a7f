// What a local model server answers: the chat-completions envelope with the
// structured answer inside it, and the models listing of the availability
// probe. The byte 0xFF followed by a count byte c repeats the byte before it
// 2^(c % 21) times, so a few bytes stand for replies past the size limit or
// nested past the depth limit.
#include "tests/fuzz/FuzzSupport.h"

#include "platform/ondevice/LocalServerReply.h"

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

void envelope(const std::string &body, const ondevice::GenerationSchema &schema)
{
    json::Value answer;
    try {
        answer = ondevice::decodeChatReply(body, schema);
    } catch (const ondevice::ModelFailedError &) {
        return;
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string in = expanded(text(data, size));
    envelope(in, planSchema());
    if (const auto model = ondevice::firstListedModel(in); model && model->empty())
        fault("ondevice_reply", "an empty model name was listed");
    return 0;
}
