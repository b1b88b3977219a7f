#include "tests/support/ModelWire.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"

namespace quillmere::test {

namespace {

using pairwell::json::Value;

std::string pathOf(const std::string &target)
{
    return target.substr(0, target.find('?'));
}

const Value &member(const Value &object, const char *key)
{
    static const Value none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Whether `item` has `key` equal to `value`, or holds `key` at all when
// `value` is empty.
bool matches(const Value &item, const char *key, std::string_view value)
{
    const Value &field = member(item, key);
    return value.empty() ? !field.is_null() : field.is_string() && field.get<std::string>() == value;
}

// How many entries of `list` match, or entries of the lists each entry
// holds under `inner`.
int countOf(const Value &list, const char *inner, const char *key, std::string_view value)
{
    int count = 0;
    if (!list.is_array())
        return 0;
    for (const Value &entry : list) {
        if (!inner) {
            count += matches(entry, key, value);
            continue;
        }
        const Value &items = member(entry, inner);
        if (items.is_array())
            for (const Value &item : items)
                count += matches(item, key, value);
    }
    return count;
}

// The script this conversation follows, and which of its steps is next.
const ModelStep *nextStep(const std::string &text, const Value &tools, int results,
                          const std::vector<ModelScript> &scripts)
{
    if (!tools.is_array() || tools.empty())
        return nullptr;
    for (const ModelScript &script : scripts)
        if (!script.steps.empty() && text.find(script.marker) != std::string::npos)
            return &script.steps[std::min<std::size_t>(std::size_t(results), script.steps.size() - 1)];
    return nullptr;
}

std::string sse(const std::vector<Value> &events, bool named)
{
    std::string out;
    for (const Value &event : events) {
        if (named)
            out += "event: " + event["type"].get<std::string>() + "\n";
        out += "data: " + pairwell::json::write(event) + "\n\n";
    }
    return out;
}

HttpAnswer messagesAnswer(const Value &body, const ModelStep *step, int serial)
{
    const std::string id = std::to_string(serial);
    Value block{{"type", "text"}, {"text", step ? step->text : "OK"}};
    if (step && step->kind == ModelStep::Kind::writeFile)
        block = {{"type", "tool_use"},
                 {"id", "toolu_qm_" + id},
                 {"name", "Write"},
                 {"input", {{"file_path", step->path}, {"content", step->text}}}};
    else if (step && step->kind == ModelStep::Kind::runCommand)
        block = {{"type", "tool_use"},
                 {"id", "toolu_qm_" + id},
                 {"name", "Bash"},
                 {"input", {{"command", step->text}, {"description", "Run the check"}}}};
    else if (step && step->kind == ModelStep::Kind::callTool)
        block = {{"type", "tool_use"},
                 {"id", "toolu_qm_" + id},
                 {"name", step->path},
                 {"input", pairwell::json::parse(step->text)}};
    const bool tool = block["type"] == "tool_use";
    const Value usage{{"input_tokens", 10}, {"output_tokens", 5}};
    Value message{{"id", "msg_qm_" + id},      {"type", "message"},
                  {"role", "assistant"},       {"model", member(body, "model")},
                  {"content", Value::array()}, {"stop_reason", nullptr},
                  {"stop_sequence", nullptr},  {"usage", usage}};
    if (member(body, "stream") != true) {
        message["content"].push_back(block);
        message["stop_reason"] = tool ? "tool_use" : "end_turn";
        return {.status = 200, .contentType = "application/json", .body = pairwell::json::write(message)};
    }
    // A tool's input streams as JSON text, as the real API sends it.
    Value start = block;
    Value delta{{"type", "text_delta"}, {"text", block.value("text", "")}};
    if (tool) {
        start["input"] = Value::object();
        delta = {{"type", "input_json_delta"}, {"partial_json", pairwell::json::write(block["input"])}};
    } else {
        start["text"] = "";
    }
    return {.status = 200,
            .contentType = "text/event-stream",
            .body = sse({{{"type", "message_start"}, {"message", message}},
                         {{"type", "content_block_start"}, {"index", 0}, {"content_block", start}},
                         {{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}},
                         {{"type", "content_block_stop"}, {"index", 0}},
                         {{"type", "message_delta"},
                          {"delta", {{"stop_reason", tool ? "tool_use" : "end_turn"}, {"stop_sequence", nullptr}}},
                          {"usage", {{"output_tokens", 5}}}},
                         {{"type", "message_stop"}}},
                        true)};
}

std::string addFilePatch(const ModelStep &step)
{
    std::string patch = "*** Begin Patch\n*** Add File: " + step.path + "\n";
    std::size_t from = 0;
    while (from < step.text.size()) {
        const std::size_t end = step.text.find('\n', from);
        patch += "+" + step.text.substr(from, end == std::string::npos ? end : end - from) + "\n";
        from = end == std::string::npos ? step.text.size() : end + 1;
    }
    return patch + "*** End Patch\n";
}

HttpAnswer responsesAnswer(const ModelStep *step, int serial)
{
    const std::string id = std::to_string(serial);
    Value item{
        {"type", "message"},
        {"id", "msg_qm_" + id},
        {"role", "assistant"},
        {"status", "completed"},
        {"content", {{{"type", "output_text"}, {"text", step ? step->text : "OK"}, {"annotations", Value::array()}}}}};
    if (step && step->kind == ModelStep::Kind::writeFile)
        item = {{"type", "custom_tool_call"}, {"id", "ctc_qm_" + id},  {"call_id", "call_qm_" + id},
                {"name", "apply_patch"},      {"status", "completed"}, {"input", addFilePatch(*step)}};
    else if (step && step->kind == ModelStep::Kind::runCommand)
        // Asked outside the sandbox: the command then waits for the user's
        // approval, and runs the same wherever the sandbox cannot.
        item = {{"type", "function_call"},
                {"id", "fc_qm_" + id},
                {"call_id", "call_qm_" + id},
                {"name", "exec_command"},
                {"status", "completed"},
                {"arguments", pairwell::json::write(Value{{"cmd", step->text},
                                                          {"sandbox_permissions", "require_escalated"},
                                                          {"justification", "Run the project's check."}})}};
    else if (step && step->kind == ModelStep::Kind::callTool) {
        // A namespace's tool is called by its own name within the namespace.
        const std::size_t split = step->path.rfind("__");
        item = {{"type", "function_call"},
                {"id", "fc_qm_" + id},
                {"call_id", "call_qm_" + id},
                {"name", split == std::string::npos ? step->path : step->path.substr(split + 2)},
                {"status", "completed"},
                {"arguments", step->text}};
        if (split != std::string::npos)
            item["namespace"] = step->path.substr(0, split);
    }
    const Value usage{{"input_tokens", 10},
                      {"input_tokens_details", {{"cached_tokens", 0}}},
                      {"output_tokens", 5},
                      {"output_tokens_details", {{"reasoning_tokens", 0}}},
                      {"total_tokens", 15}};
    std::vector<Value> events{{{"type", "response.created"}, {"response", {{"id", "resp_qm_" + id}}}}};
    if (item["type"] == "message") {
        Value added = item;
        added["content"] = Value::array();
        events.push_back({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", added}});
        events.push_back({{"type", "response.output_text.delta"},
                          {"output_index", 0},
                          {"content_index", 0},
                          {"item_id", item["id"]},
                          {"delta", item["content"][0]["text"]}});
    }
    events.push_back({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}});
    events.push_back({{"type", "response.completed"},
                      {"response", {{"id", "resp_qm_" + id}, {"status", "completed"}, {"usage", usage}}}});
    return {.status = 200, .contentType = "text/event-stream", .body = sse(events, true)};
}

HttpAnswer geminiAnswer(const std::string &target, const std::string &text, const ModelStep *step, int serial)
{
    Value part{{"text", step ? step->text : "OK"}};
    if (text.find("complexity_score") != std::string::npos || text.find("\"next_speaker\"") != std::string::npos)
        // Asked for JSON on the side: the router asks how hard the request
        // is before the real call, and a check may ask who speaks next.
        part["text"] = R"({"complexity_reasoning": "A scripted task.", "complexity_score": 10,)"
                       R"( "reasoning": "The turn is over.", "next_speaker": "user"})";
    else if (step && step->kind == ModelStep::Kind::writeFile)
        part = {{"functionCall",
                 {{"id", "call_qm_" + std::to_string(serial)},
                  {"name", "write_file"},
                  {"args", {{"file_path", step->path}, {"content", step->text}}}}}};
    else if (step && step->kind == ModelStep::Kind::runCommand)
        part = {{"functionCall",
                 {{"id", "call_qm_" + std::to_string(serial)},
                  {"name", "run_shell_command"},
                  {"args", {{"command", step->text}, {"description", "Run the check"}}}}}};
    else if (step && step->kind == ModelStep::Kind::callTool)
        part = {{"functionCall",
                 {{"id", "call_qm_" + std::to_string(serial)},
                  {"name", step->path},
                  {"args", pairwell::json::parse(step->text)}}}};
    const Value answer{
        {"candidates", {{{"content", {{"role", "model"}, {"parts", {part}}}}, {"finishReason", "STOP"}, {"index", 0}}}},
        {"usageMetadata", {{"promptTokenCount", 10}, {"candidatesTokenCount", 5}, {"totalTokenCount", 15}}}};
    if (target.find(":streamGenerateContent") != std::string::npos)
        return {.status = 200, .contentType = "text/event-stream", .body = sse({answer}, false)};
    return {.status = 200, .contentType = "application/json", .body = pairwell::json::write(answer)};
}

// The names in a list of tools: a namespace's own tools prefixed with its
// name, and a code-mode "exec" tool's nested tools (each under a "### `name`"
// heading of its description) besides its own name.
void addTools(const Value &tools, const std::string &prefix, std::vector<std::string> &names)
{
    if (!tools.is_array())
        return;
    for (const Value &tool : tools) {
        const Value &name = member(tool, "name");
        if (!name.is_string())
            continue;
        if (matches(tool, "type", "namespace")) {
            addTools(member(tool, "tools"), prefix + name.get<std::string>() + "__", names);
            continue;
        }
        names.push_back(prefix + name.get<std::string>());
        if (const Value &about = member(tool, "description"); about.is_string()) {
            const std::string &text = about.get_ref<const std::string &>();
            for (std::size_t at = text.find("### `"); at != std::string::npos; at = text.find("### `", at + 5)) {
                const std::size_t end = text.find('`', at + 5);
                if (end == std::string::npos)
                    break;
                names.push_back(prefix + name.get<std::string>() + "." + text.substr(at + 5, end - at - 5));
            }
        }
    }
}

} // namespace

std::string HttpRequest::header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool isModelCall(ModelWire wire, const HttpRequest &request)
{
    if (request.method != "POST")
        return false;
    const std::string path = pathOf(request.target);
    switch (wire) {
    case ModelWire::messages:
        return path == "/v1/messages";
    case ModelWire::responses:
        return path == "/v1/responses";
    case ModelWire::gemini:
        return path.starts_with("/v1beta/models/")
               && (path.ends_with(":generateContent") || path.ends_with(":streamGenerateContent"));
    }
    return false;
}

std::vector<std::string> offeredTools(ModelWire wire, const HttpRequest &request)
{
    std::vector<std::string> names;
    const auto body = pairwell::json::tryParse(request.body);
    if (!body)
        return names;
    if (wire == ModelWire::gemini) {
        const Value &tools = member(*body, "tools");
        if (tools.is_array())
            for (const Value &tool : tools)
                if (const Value &declared = member(tool, "functionDeclarations"); declared.is_array())
                    for (const Value &function : declared)
                        if (const Value &name = member(function, "name"); name.is_string())
                            names.push_back(name.get<std::string>());
        return names;
    }
    addTools(member(*body, "tools"), "", names);
    if (wire == ModelWire::responses && member(*body, "input").is_array())
        for (const Value &item : member(*body, "input"))
            if (matches(item, "type", "additional_tools"))
                addTools(member(item, "tools"), "", names);
    return names;
}

HttpAnswer answerModelRequest(ModelWire wire, const HttpRequest &request, const std::vector<ModelScript> &scripts,
                              int serial)
{
    if (!isModelCall(wire, request))
        return {.status = 404, .contentType = "application/json", .body = R"({"error":{"message":"Not found."}})"};
    const auto body = pairwell::json::tryParse(request.body);
    if (!body || !body->is_object())
        return {.status = 400, .contentType = "application/json", .body = R"({"error":{"message":"Not JSON."}})"};
    switch (wire) {
    case ModelWire::messages:
        return messagesAnswer(*body,
                              nextStep(request.body, member(*body, "tools"),
                                       countOf(member(*body, "messages"), "content", "type", "tool_result"), scripts),
                              serial);
    case ModelWire::responses:
        return responsesAnswer(
            nextStep(request.body, member(*body, "tools"),
                     countOf(member(*body, "input"), nullptr, "type", "function_call_output")
                         + countOf(member(*body, "input"), nullptr, "type", "custom_tool_call_output"),
                     scripts),
            serial);
    case ModelWire::gemini:
        return geminiAnswer(request.target, request.body,
                            nextStep(request.body, member(*body, "tools"),
                                     countOf(member(*body, "contents"), "parts", "functionResponse", ""), scripts),
                            serial);
    }
    return {};
}

} // namespace quillmere::test
