#include "workspace-service/agents/AcpAdapter.h"

#include "service/records/JsonRpcCodes.h"
#include "workspace-service/agents/ChangeText.h"
#include "workspace-service/agents/FastLine.h"
#include "workspace-service/agents/JsonLine.h"

namespace quillmere::agents {

namespace {

std::string approvalMode(AgentPermission permission)
{
    switch (permission) {
    case AgentPermission::automatic:
        return "auto_edit";
    case AgentPermission::manual:
        return "default";
    case AgentPermission::fullAccess:
        return "yolo";
    }
    return "default";
}

// Longest text of an approval's details.
constexpr std::size_t kMaxDetails = kMaxRequestText;

// Text of ACP content: a block, a list of blocks, or tool-call content (a
// change to a file shows as the lines it changes).
std::string contentText(const Json &content, std::size_t max = kMaxRowText)
{
    if (content.is_array()) {
        std::string text;
        for (const auto &item : content) {
            if (text.size() > max)
                break;
            const std::string piece = contentText(item, max);
            if (!piece.empty())
                text += (text.empty() ? "" : "\n") + piece;
        }
        return text;
    }
    const std::string type = textOf(content, "type");
    if (type == "text")
        return textOf(content, "text");
    if (type == "content")
        return contentText(valueAt(content, "content"), max);
    if (type == "diff") {
        const Json *before = member(content, "oldText");
        const Json *after = member(content, "newText");
        const auto view = [](const Json *text) {
            return text && text->is_string() ? std::string_view(text->get_ref<const std::string &>()) : std::string_view();
        };
        return changeText(textOf(content, "path"), view(before), view(after), max);
    }
    return {};
}

ToolStatus statusOf(const std::string &status)
{
    if (status == "completed")
        return ToolStatus::completed;
    if (status == "failed")
        return ToolStatus::failed;
    return ToolStatus::running;
}

const Json *optionOfKind(const Json &options, std::string_view prefix, std::string_view exact)
{
    if (!options.is_array())
        return nullptr;
    for (const auto &o : options)
        if (textOf(o, "kind") == exact)
            return &o;
    for (const auto &o : options)
        if (textOf(o, "kind").rfind(prefix, 0) == 0)
            return &o;
    return nullptr;
}

// One block of content as contentText() reads it: a text block's text, a
// content block's inner text, nothing for other kinds. A diff, and content
// nested past a content block, are left to the tree.
std::string readContentBlock(fast::TextCursor &c, bool inner)
{
    if (c.peek() == '[')
        fast::refuse();
    std::string type, text, nested;
    fast::Seen seen;
    fast::eachMember(c, [&](fast::TextCursor &m, std::string_view key) {
        if (key == "type") {
            seen.once(1);
            fast::text(m, type);
        } else if (key == "text") {
            seen.once(2);
            fast::text(m, text);
        } else if (key == "content") {
            seen.once(4);
            if (inner)
                fast::refuse();
            nested = readContentBlock(m, true);
        } else {
            m.skipValue();
        }
    });
    if (type == "diff")
        fast::refuse();
    if (type == "text")
        return text;
    if (type == "content")
        return nested;
    return {};
}

// Content as contentText() reads it: a block or a list of blocks; none when
// it is null.
std::optional<std::string> readContent(fast::TextCursor &c)
{
    if (c.null())
        return std::nullopt;
    if (c.peek() != '[')
        return readContentBlock(c, false);
    std::vector<std::string> pieces;
    c.array([&] { pieces.push_back(readContentBlock(c, false)); });
    std::string text;
    for (const std::string &piece : pieces) {
        if (text.size() > kMaxRowText)
            break;
        if (!piece.empty())
            text += (text.empty() ? "" : "\n") + piece;
    }
    return text;
}

// A session update, as far as the fast road reads it.
struct FastUpdate
{
    std::string method;
    std::string kind;
    std::optional<std::string> content; // none when absent or null
    std::optional<std::string> messageId;
    std::string toolCallId;
    std::optional<std::string> title;
    std::optional<std::string> toolKind;
    std::string status;
    bool hasRawInput = false;
};

void readUpdate(fast::TextCursor &c, FastUpdate &update)
{
    // An update of another type reads as an empty one: left to the tree.
    if (c.peek() != '{')
        fast::refuse();
    fast::Seen seen;
    c.object([&](std::string_view key) {
        if (key == "sessionUpdate") {
            seen.once(1 << 0);
            fast::text(c, update.kind);
        } else if (key == "content") {
            seen.once(1 << 1);
            update.content = readContent(c);
        } else if (key == "messageId") {
            seen.once(1 << 2);
            update.messageId = fast::optionalText(c);
        } else if (key == "toolCallId") {
            seen.once(1 << 3);
            fast::text(c, update.toolCallId);
        } else if (key == "title") {
            seen.once(1 << 4);
            update.title = fast::optionalText(c);
        } else if (key == "kind") {
            seen.once(1 << 5);
            update.toolKind = fast::optionalText(c);
        } else if (key == "status") {
            seen.once(1 << 6);
            fast::text(c, update.status);
        } else if (key == "rawInput") {
            seen.once(1 << 7);
            update.hasRawInput = true;
            c.skipValue();
        } else {
            c.skipValue();
        }
    });
}

bool readFastUpdate(std::string_view text, FastUpdate &update)
{
    fast::Seen seen;
    return fast::readLineObject(text, [&](fast::TextCursor &c, std::string_view key) {
        if (key == "method") {
            seen.once(1);
            if (!fast::text(c, update.method))
                fast::refuse();
        } else if (key == "id") {
            fast::refuse(); // a request of the agent's
        } else if (key == "params") {
            seen.once(2);
            if (c.peek() != '{')
                fast::refuse();
            fast::Seen paramsSeen;
            c.object([&](std::string_view name) {
                if (name == "update") {
                    paramsSeen.once(1);
                    readUpdate(c, update);
                } else {
                    c.skipValue();
                }
            });
        } else {
            c.skipValue();
        }
    });
}

} // namespace

std::int64_t AcpAdapter::request(AdapterOutput &out, const std::string &method, Json params, Call call)
{
    const std::int64_t id = m_nextId++;
    m_calls[id] = call;
    out.write(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return id;
}

ProcessLaunch AcpAdapter::start(const RunSetup &setup)
{
    m_setup = setup;
    if (setup.agent != Agent::gemini)
        setAgentName(std::string(displayTitle(setup.agent)));
    m_held.push_back(Held{.messageId = {}, .text = setup.prompt});
    ProcessLaunch launch;
    launch.program = setup.executable.empty() ? "gemini" : setup.executable;
    launch.workingDirectory = setup.cwd;
    if (setup.arguments) {
        launch.arguments = *setup.arguments; // another ACP agent: its own flags only
    } else {
        // The user chose this folder for agents: trusting it is the point.
        launch.arguments = {"--acp", "--skip-trust", "--approval-mode", approvalMode(setup.permission)};
        // Gemini hands on a command's output only when it runs the command
        // without a terminal of its own (its interactive shell shows the
        // output in the terminal alone). The variable picks that for this
        // run and overrides a user's own choice of the interactive shell.
        launch.environment["GEMINI_PTY_INFO"] = "child_process";
        if (setup.model) // one word: a model the user typed may begin with "-"
            launch.arguments.push_back("--model=" + *setup.model);
    }
    AdapterOutput first;
    request(first, "initialize",
            {{"protocolVersion", 1},
             {"clientCapabilities", Json::object()}, // no fs or terminal: the agent uses its own tools
             {"clientInfo", {{"name", "quillmere-service"}, {"title", "Quillmere"}, {"version", "1.0.0"}}}},
            Call::initialize);
    launch.stdinLines = std::move(first.writes);
    return launch;
}

AdapterOutput AcpAdapter::send(const std::string &messageId, const std::string &text)
{
    AdapterOutput out;
    if (!messageId.empty())
        out.add(DeliverySignal{.messageId = messageId, .state = "queued"});
    // A second session/prompt would cancel the running one: hold it.
    if (m_sessionId && !m_prompting && !m_failed)
        prompt(Held{.messageId = messageId, .text = text}, out);
    else
        m_held.push_back(Held{.messageId = messageId, .text = text});
    return out;
}

void AcpAdapter::prompt(Held message, AdapterOutput &out)
{
    m_prompting = true;
    ++m_messageCounter;
    m_messageText.clear();
    request(out, "session/prompt",
            {{"sessionId", *m_sessionId}, {"prompt", Json::array({Json{{"type", "text"}, {"text", message.text}}})}},
            Call::prompt);
    if (!message.messageId.empty())
        out.add(DeliverySignal{.messageId = message.messageId, .state = "delivered"});
}

AdapterOutput AcpAdapter::answer(const std::string &requestId, const ApprovalAnswer &answer)
{
    const Pending pending = takePending(m_pending, requestId);
    const Json *option = answer.allow ? optionOfKind(pending.options, "allow", "allow_once")
                                      : optionOfKind(pending.options, "reject", "reject_once");
    const Json outcome = option ? Json{{"outcome", "selected"}, {"optionId", textOf(*option, "optionId")}}
                                : Json{{"outcome", "cancelled"}};
    AdapterOutput out;
    out.write(Json{{"jsonrpc", "2.0"}, {"id", pending.id}, {"result", {{"outcome", outcome}}}});
    return out;
}

AdapterOutput AcpAdapter::interrupt()
{
    AdapterOutput out;
    m_held.clear();
    if (!m_sessionId || !m_prompting) {
        out.closeInput = true;
        return out;
    }
    m_interrupting = true;
    out.write(Json{{"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", {{"sessionId", *m_sessionId}}}});
    // The protocol asks the client to answer every open permission request
    // with "cancelled" once it cancels.
    for (const auto &[id, pending] : m_pending) {
        out.write(Json{{"jsonrpc", "2.0"}, {"id", pending.id}, {"result", {{"outcome", {{"outcome", "cancelled"}}}}}});
        out.add(RequestClearedSignal{.requestId = id});
    }
    m_pending.clear();
    return out;
}

void AcpAdapter::fail(std::string message, AdapterOutput &out)
{
    if (m_failed)
        return;
    m_failed = true;
    m_prompting = false;
    failRun(std::move(message), out);
}

bool AcpAdapter::onFastLine(std::string_view text, AdapterOutput &out)
{
    FastUpdate update;
    if (!readFastUpdate(text, update))
        return false;
    const bool thought = update.kind == "agent_thought_chunk";
    const bool chunk = thought || update.kind == "agent_message_chunk";
    const bool tool = update.kind == "tool_call" || update.kind == "tool_call_update";
    // A tool call's raw input is shown as readable JSON: the tree's.
    if (update.method != "session/update" || !(chunk || (tool && !update.hasRawInput)))
        return false;
    if (m_loading)
        return true;
    if (chunk) {
        onChunk(update.content.value_or(std::string()), thought, std::move(update.messageId), out);
    } else {
        settle(out);
        toolCall(update.toolCallId, update.title, update.toolKind, std::move(update.content), nullptr, update.status,
                 out);
    }
    return true;
}

AdapterOutput AcpAdapter::onLine(std::string_view text)
{
    AdapterOutput out;
    if (fastLines() && tookFast(onFastLine(text, out)))
        return out;
    const auto line = parseObject(text);
    const auto method = line ? optionalText(*line, "method") : std::nullopt;
    if (method == "session/update" && !line->contains("id")) {
        if (m_loading)
            return out;
        const Json &update = objectAt(objectAt(*line, "params"), "update");
        const std::string kind = textOf(update, "sessionUpdate");
        if (kind == "agent_message_chunk" || kind == "agent_thought_chunk") {
            onChunk(contentText(valueAt(update, "content")), kind == "agent_thought_chunk",
                    optionalText(update, "messageId"), out);
            return out;
        }
        settle(out);
        onUpdate(update, kind, out);
        return out;
    }
    // Anything else comes after the chunks before it.
    settle(out);
    if (!line) {
        fail(garbageMessage(agentName(), text), out);
        out.add(ErrorSignal{.message = failure(), .fatal = true});
        return out;
    }
    if (!method)
        onResponse(*line, out);
    else if (line->contains("id"))
        onServerRequest(*line, out);
    return out;
}

void AcpAdapter::onResponse(const Json &line, AdapterOutput &out)
{
    const auto id = integerOf(line, "id");
    const auto call = id ? m_calls.find(*id) : m_calls.end();
    if (call == m_calls.end())
        return;
    const Call kind = call->second;
    m_calls.erase(call);
    const Json *error = member(line, "error");
    const Json &result = objectAt(line, "result");
    if (error && kind != Call::other) {
        std::string message = textOf(*error, "message");
        return fail(message.empty() ? agentName() + " refused the request." : message, out);
    }
    if (kind == Call::initialize) {
        m_canLoad = flagOf(objectAt(result, "agentCapabilities"), "loadSession");
        Json servers = Json::array();
        if (m_setup.mcp)
            servers.push_back({{"type", "http"},
                               {"name", "quillmere"},
                               {"url", m_setup.mcp->url},
                               {"headers", Json::array({{{"name", "Authorization"},
                                                         {"value", "Bearer " + m_setup.mcp->token}}})}});
        Json params{{"cwd", m_setup.cwd}, {"mcpServers", servers}};
        m_loading = m_setup.resumeThreadId && m_canLoad;
        if (m_loading)
            params["sessionId"] = *m_setup.resumeThreadId;
        request(out, m_loading ? "session/load" : "session/new", params, Call::session);
    } else if (kind == Call::session) {
        m_sessionId = m_loading ? *m_setup.resumeThreadId : textOf(result, "sessionId");
        m_loading = false;
        out.add(ThreadIdSignal{.threadId = *m_sessionId});
        out.add(StateSignal{.phase = RunPhase::started, .text = {}, .id = {}});
        if (!m_held.empty()) {
            Held next = std::move(m_held.front());
            m_held.pop_front();
            prompt(std::move(next), out);
        }
    } else if (kind == Call::prompt) {
        m_prompting = false;
        const Json &quotaInfo = objectAt(objectAt(result, "_meta"), "quota");
        if (const Json *quota = member(quotaInfo, "token_count"))
            out.add(UsageSignal{.usage = {.scope = AgentRun::Usage::Scope::reported,
                                           .inputTokens = integerOf(*quota, "input_tokens"),
                                           .outputTokens = integerOf(*quota, "output_tokens"),
                                           .contextLimit = std::nullopt,
                                           .contextUsed = std::nullopt,
                                           .costEstimateUSD = std::nullopt}});
        const std::string reason = textOf(result, "stopReason");
        if (reason == "cancelled" || m_interrupting) {
            m_interrupting = false;
            out.add(StateSignal{.phase = RunPhase::interrupted, .text = {}, .id = {}});
            return;
        }
        if (reason == "max_tokens" || reason == "max_turn_requests" || reason == "refusal")
            out.add(StateSignal{.phase = RunPhase::notice,
                                .text = agentName() + " stopped: " + reason,
                                .id = "stop:" + std::to_string(*id)});
        if (!m_held.empty()) {
            Held next = std::move(m_held.front());
            m_held.pop_front();
            return prompt(std::move(next), out);
        }
        out.add(StateSignal{.phase = RunPhase::turnEnded, .text = {}, .id = {}});
    }
}

void AcpAdapter::onChunk(std::string_view text, bool thought, std::optional<std::string> messageId,
                         AdapterOutput &out)
{
    // Rows come in the order they began: the other row's chunks go first.
    if (thought ? m_messageOwed : m_thoughtOwed)
        settle(out);
    if (thought) {
        m_thoughtText.append(text);
        m_thoughtOwed = true;
        return;
    }
    std::string id = std::move(messageId).value_or("message-" + std::to_string(m_messageCounter));
    // Another reply's chunks start a row and a text of their own.
    if (id != m_messageId) {
        if (m_messageOwed)
            settle(out);
        m_messageText.clear();
    }
    m_messageText.append(text);
    m_messageId = std::move(id);
    m_messageOwed = true;
}

void AcpAdapter::settle(AdapterOutput &out)
{
    if (m_thoughtOwed)
        out.add(ToolSignal{.id = "thought-" + std::to_string(m_thoughtCounter), .kind = "reasoning",
                            .title = "Thinking", .text = m_thoughtText.text(), .status = ToolStatus::running,
                            .parentId = std::nullopt});
    if (m_messageOwed)
        out.add(MessageSignal{.id = m_messageId, .text = m_messageText.text(), .complete = false,
                              .parentId = std::nullopt});
    m_thoughtOwed = m_messageOwed = false;
}

void AcpAdapter::onUpdate(const Json &update, const std::string &kind, AdapterOutput &out)
{
    if (kind == "tool_call" || kind == "tool_call_update") {
        onToolCall(update, out);
    } else if (kind == "plan") {
        std::string text;
        for (const auto &entry : arrayAt(update, "entries"))
            text += (textOf(entry, "status") == "completed" ? "- [x] " : "- [ ] ") + textOf(entry, "content") + "\n";
        out.add(ToolSignal{.id = "plan", .kind = "plan", .title = "Plan", .text = capped(text),
                            .status = ToolStatus::completed, .parentId = std::nullopt});
    } else if (kind == "usage_update") {
        AgentRun::Usage usage{.scope = AgentRun::Usage::Scope::reported,
                              .inputTokens = std::nullopt, .outputTokens = std::nullopt,
                              .contextLimit = integerOf(update, "size"), .contextUsed = integerOf(update, "used"),
                              .costEstimateUSD = std::nullopt};
        if (const Json *cost = member(update, "cost"); cost && textOf(*cost, "currency") == "USD")
            usage.costEstimateUSD = numberOf(*cost, "amount");
        out.add(UsageSignal{.usage = usage});
    }
}

void AcpAdapter::onToolCall(const Json &update, AdapterOutput &out)
{
    const Json *content = member(update, "content");
    toolCall(textOf(update, "toolCallId"), optionalText(update, "title"), optionalText(update, "kind"),
             content && !content->is_null() ? std::optional<std::string>(contentText(*content)) : std::nullopt,
             member(update, "rawInput"), textOf(update, "status"), out);
}

void AcpAdapter::toolCall(const std::string &id, const std::optional<std::string> &title,
                          const std::optional<std::string> &kind, std::optional<std::string> text,
                          const Json *rawInput, const std::string &status, AdapterOutput &out)
{
    // A tool call ends the reply and the thought before it: later chunks
    // start new rows.
    if (!m_messageText.empty()) {
        ++m_messageCounter;
        m_messageText.clear();
    }
    if (!m_thoughtText.empty()) {
        ++m_thoughtCounter;
        m_thoughtText.clear();
    }
    Tool &tool = m_tools[id];
    if (title)
        tool.title = firstLine(*title);
    if (kind)
        tool.kind = *kind;
    if (text) {
        // A command's output shows its errors last.
        tool.text = tool.kind == "execute" ? cappedTail(*text) : capped(std::move(*text));
        tool.textIsInput = false;
    } else if (rawInput && tool.text.empty()) {
        tool.text = readable(*rawInput);
        tool.textIsInput = true;
    }
    const ToolStatus state = statusOf(status);
    if (tool.kind == "execute")
        out.add(OutputSignal{.id = id, .command = tool.title, .output = tool.text, .exitCode = std::nullopt,
                              .status = state, .parentId = std::nullopt});
    else
        out.add(ToolSignal{.id = id, .kind = "tool", .title = tool.title, .text = tool.text, .status = state,
                            .parentId = std::nullopt});
    if (state != ToolStatus::running)
        m_tools.erase(id);
}

void AcpAdapter::onServerRequest(const Json &line, AdapterOutput &out)
{
    const Json &id = valueAt(line, "id");
    const Json &params = objectAt(line, "params");
    if (textOf(line, "method") != "session/request_permission") {
        // No fs or terminal was offered; anything else is refused plainly.
        out.write(
            Json{{"jsonrpc", "2.0"},
                 {"id", id},
                 {"error",
                  {{"code", jsonrpc::codeOf(jsonrpc::ErrorCode::methodNotFound)}, {"message", "Method not found"}}}});
        return;
    }
    const Json &toolCall = objectAt(params, "toolCall");
    const Json &options = arrayAt(params, "options");
    const std::string requestId = idText(id);
    makeRoom(m_pending, requestId, out);
    m_pending[requestId] = Pending{.id = id, .options = options};
    Tool &tool = m_tools[textOf(toolCall, "toolCallId")];
    const std::string title = optionalText(toolCall, "title").value_or(tool.title);
    const std::string kind = optionalText(toolCall, "kind").value_or(tool.kind);
    if (tool.title.empty())
        tool.title = firstLine(title);
    if (tool.kind.empty())
        tool.kind = kind;
    out.add(ApprovalSignal{.requestId = requestId, .title = firstLine(title.empty() ? "Allow this action?" : title),
                            .details = requestDetails(toolCall, tool, title, kind),
                            .canApprove = optionOfKind(options, "allow", "allow_once") != nullptr,
                            .toolName = kind, .input = params});
}

std::string AcpAdapter::requestDetails(const Json &toolCall, const Tool &tool, const std::string &title,
                                       const std::string &kind)
{
    // What the request itself carries comes first: Gemini asks before any
    // row of the tool, with the whole change in the request.
    std::string details;
    if (const Json *content = member(toolCall, "content"); content && !content->is_null())
        details = contentText(*content, kMaxDetails);
    // The row's own text next, unless it is only the call's raw input as
    // JSON and the request brings that input: a person reads it better.
    const Json *raw = member(toolCall, "rawInput");
    if (raw && raw->is_null())
        raw = nullptr;
    if (details.empty() && (!tool.textIsInput || !raw))
        details = tool.text;
    if (raw && details.empty())
        details = requestText(*raw);
    // A command's title is its first line at most: the whole command goes
    // first, so nothing it runs is out of sight.
    if (kind == "execute" && !title.empty())
        details = details.empty() ? title : title + "\n\n" + details;
    return capped(std::move(details), kMaxDetails);
}

} // namespace quillmere::agents
