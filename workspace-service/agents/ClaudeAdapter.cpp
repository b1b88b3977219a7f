#include "workspace-service/agents/ClaudeAdapter.h"

#include "pairwell/json/Uuid.h"
#include "workspace-service/agents/FastLine.h"
#include "workspace-service/agents/JsonLine.h"


#include <algorithm>
#include <cctype>

namespace quillmere::agents {

namespace {

std::string permissionMode(AgentPermission permission)
{
    switch (permission) {
    case AgentPermission::automatic:
        return "auto";
    case AgentPermission::manual:
        return "manual";
    case AgentPermission::fullAccess:
        return "bypassPermissions";
    }
    return "manual";
}

std::string lowerUuid()
{
    std::string text = pairwell::newUuidText();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "Edit src/a.cpp", "Grep TODO", "quillmere: get_task".
std::string toolTitle(const std::string &name, const Json &input)
{
    std::string shown = name;
    if (name.rfind("mcp__", 0) == 0) {
        const std::string rest = name.substr(5);
        const auto cut = rest.find("__");
        shown = cut == std::string::npos ? rest : rest.substr(0, cut) + ": " + rest.substr(cut + 2);
    }
    for (const char *key : {"file_path", "notebook_path", "path", "pattern", "url", "query", "description"})
        if (const auto value = optionalText(input, key))
            return firstLine(shown + " " + *value);
    return shown;
}

// Tool results come as a string or as a list of content blocks.
void joinResult(std::string &text, std::string_view piece)
{
    if (!text.empty())
        text += "\n";
    text += piece;
}

std::string resultText(const Json &content)
{
    std::string text;
    if (content.is_string())
        text = content.get<std::string>();
    else if (content.is_array())
        for (const auto &block : content)
            if (textOf(block, "type") == "text")
                joinResult(text, textOf(block, "text"));
    return text;
}

// One content block of an assistant or user line, as far as the fast road
// reads it.
struct FastBlock
{
    std::string type;
    std::string id;
    std::string name;
    std::string text;
    std::string thinking;
    std::string command;
    bool background = false;
    std::string toolUseId;
    bool failed = false;
    std::string result;
};

void readResultContent(fast::TextCursor &c, std::string &result)
{
    if (c.peek() == '"') {
        c.stringInto(result);
        return;
    }
    fast::eachItem(c, [&](fast::TextCursor &item) {
        std::string type, text;
        fast::Seen seen;
        fast::eachMember(item, [&](fast::TextCursor &m, std::string_view key) {
            if (key == "type") {
                seen.once(1);
                fast::text(m, type);
            } else if (key == "text") {
                seen.once(2);
                fast::text(m, text);
            } else {
                m.skipValue();
            }
        });
        if (type == "text")
            joinResult(result, text);
    });
}

void readBlock(fast::TextCursor &c, FastBlock &block)
{
    fast::Seen seen;
    fast::eachMember(c, [&](fast::TextCursor &m, std::string_view key) {
        if (key == "type") {
            seen.once(1 << 0);
            fast::text(m, block.type);
        } else if (key == "id") {
            seen.once(1 << 1);
            fast::text(m, block.id);
        } else if (key == "name") {
            seen.once(1 << 2);
            fast::text(m, block.name);
        } else if (key == "text") {
            seen.once(1 << 3);
            fast::text(m, block.text);
        } else if (key == "thinking") {
            seen.once(1 << 4);
            fast::text(m, block.thinking);
        } else if (key == "input") {
            seen.once(1 << 5);
            fast::Seen inputSeen;
            fast::eachMember(m, [&](fast::TextCursor &i, std::string_view inputKey) {
                if (inputKey == "command") {
                    inputSeen.once(1);
                    fast::text(i, block.command);
                } else if (inputKey == "run_in_background") {
                    inputSeen.once(2);
                    block.background = fast::flag(i);
                } else {
                    i.skipValue();
                }
            });
        } else if (key == "tool_use_id") {
            seen.once(1 << 6);
            fast::text(m, block.toolUseId);
        } else if (key == "is_error") {
            seen.once(1 << 7);
            block.failed = fast::flag(m);
        } else if (key == "content") {
            seen.once(1 << 8);
            readResultContent(m, block.result);
        } else {
            m.skipValue();
        }
    });
}

// An assistant, user or stream-event line as the fast road reads it.
struct FastLine
{
    std::string type;
    std::optional<std::string> parent;
    bool hasMessage = false;
    std::string id;
    std::string model;
    bool contentIsArray = false;
    std::vector<FastBlock> blocks;
    bool hasUsage = false;
    std::optional<std::int64_t> tokens[4]; // input, cache read, cache creation, output
};

void readMessage(fast::TextCursor &c, FastLine &line)
{
    // A message of another type reads as one without fields: left to the tree.
    if (c.peek() != '{')
        fast::refuse();
    line.hasMessage = true;
    fast::Seen seen;
    c.object([&](std::string_view key) {
        if (key == "id") {
            seen.once(1);
            fast::text(c, line.id);
        } else if (key == "model") {
            seen.once(2);
            fast::text(c, line.model);
        } else if (key == "content") {
            seen.once(4);
            line.contentIsArray = fast::eachItem(c, [&](fast::TextCursor &item) {
                readBlock(item, line.blocks.emplace_back());
            });
        } else if (key == "usage") {
            seen.once(8);
            line.hasUsage = true;
            fast::Seen usageSeen;
            fast::eachMember(c, [&](fast::TextCursor &u, std::string_view name) {
                constexpr std::string_view kNames[] = {"input_tokens", "cache_read_input_tokens",
                                                       "cache_creation_input_tokens", "output_tokens"};
                for (unsigned i = 0; i < 4; ++i)
                    if (name == kNames[i]) {
                        usageSeen.once(1u << i);
                        line.tokens[i] = fast::integer(u);
                        return;
                    }
                u.skipValue();
            });
        } else {
            c.skipValue();
        }
    });
}

bool readFastLine(std::string_view text, FastLine &line)
{
    fast::Seen seen;
    return fast::readLineObject(text, [&](fast::TextCursor &c, std::string_view key) {
        if (key == "type") {
            seen.once(1);
            fast::text(c, line.type);
        } else if (key == "parent_tool_use_id") {
            seen.once(2);
            line.parent = fast::optionalText(c);
        } else if (key == "message") {
            seen.once(4);
            readMessage(c, line);
        } else {
            c.skipValue();
        }
    });
}

std::string checklist(const Json &todos)
{
    std::string text;
    if (todos.is_array())
        for (const auto &todo : todos) {
            const std::string status = textOf(todo, "status");
            text += status == "completed" ? "- [x] " : "- [ ] ";
            text += textOf(todo, "content") + "\n";
        }
    return text;
}

} // namespace

std::string ClaudeAdapter::nextRequestId()
{
    return "q-" + std::to_string(++m_requestCounter);
}

Json ClaudeAdapter::userLine(const std::string &uuid, const std::string &text)
{
    return Json{{"type", "user"},
                {"message", {{"role", "user"}, {"content", text}}},
                {"parent_tool_use_id", nullptr},
                {"uuid", uuid}};
}

ProcessLaunch ClaudeAdapter::start(const RunSetup &setup)
{
    // The run fails with Claude Code's own words before anything starts.
    if (setup.permission == AgentPermission::fullAccess && setup.asRoot)
        throw AdapterError(kClaudeRefusesRoot);
    ProcessLaunch launch;
    launch.program = setup.executable.empty() ? "claude" : setup.executable;
    launch.workingDirectory = setup.cwd;
    launch.arguments = setup.arguments.value_or(std::vector<std::string>{
        "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--permission-prompt-tool", "stdio"});
    auto &args = launch.arguments;
    args.insert(args.end(), {"--permission-mode", permissionMode(setup.permission)});
    // Values in the "=" form: one the user typed may begin with "-", and as a
    // word of its own it would read as an option.
    if (setup.model)
        args.push_back("--model=" + *setup.model);
    if (setup.effort)
        args.push_back("--effort=" + *setup.effort);
    if (setup.mcp) {
        // The token goes in a private file: argv is readable by every user.
        const std::string path = setup.runFolder + "/mcp-config.json";
        const Json config{{"mcpServers",
                           {{"quillmere",
                             {{"type", "http"},
                              {"url", setup.mcp->url},
                              {"headers", {{"Authorization", "Bearer " + setup.mcp->token}}}}}}}};
        launch.files.push_back(PrivateFile{.path = path, .contents = config.dump()});
        args.insert(args.end(), {"--mcp-config", path, "--allowedTools", "mcp__quillmere"});
    }
    // The equals form: an id from storage can never read as another flag.
    if (setup.resumeThreadId)
        args.push_back("--resume=" + *setup.resumeThreadId);

    AdapterOutput first;
    m_initRequestId = nextRequestId();
    first.write(Json{{"type", "control_request"},
                     {"request_id", m_initRequestId},
                     {"request", {{"subtype", "initialize"}, {"hooks", nullptr}}}});
    first.append(send({}, setup.prompt));
    launch.stdinLines = std::move(first.writes);
    return launch;
}

AdapterOutput ClaudeAdapter::send(const std::string &messageId, const std::string &text)
{
    // Claude queues a message that arrives during a turn and runs it as the
    // next turn; `command_lifecycle` tells when it starts.
    const std::string uuid = lowerUuid();
    m_messageByUuid[uuid] = messageId;
    ++m_openTurns;
    AdapterOutput out;
    out.write(userLine(uuid, text));
    if (!messageId.empty())
        out.add(DeliverySignal{.messageId = messageId, .state = "queued"});
    return out;
}

AdapterOutput ClaudeAdapter::answer(const std::string &requestId, const ApprovalAnswer &answer)
{
    const Pending pending = takePending(m_pending, requestId);
    Json response;
    if (!answer.allow) {
        response = {{"behavior", "deny"},
                    {"message", pending.questions ? "The user declined to answer." : "The user declined this action."}};
    } else {
        // Always the original input: an empty one reaches MCP tools as no arguments.
        Json input = pending.input;
        if (pending.questions) {
            Json answers = Json::object();
            const Json &questions = arrayAt(pending.input, "questions");
            for (std::size_t i = 0; i < questions.size(); ++i) {
                const auto chosen = answer.answers.find(std::to_string(i + 1));
                if (chosen == answer.answers.end() || chosen->second.empty())
                    continue;
                std::string joined;
                for (const auto &label : chosen->second)
                    joined += (joined.empty() ? "" : ", ") + label;
                answers[textOf(questions[i], "question")] = joined;
            }
            input["answers"] = answers;
        }
        response = {{"behavior", "allow"}, {"updatedInput", input}};
    }
    AdapterOutput out;
    out.write(Json{{"type", "control_response"},
                   {"response", {{"subtype", "success"}, {"request_id", pending.id}, {"response", response}}}});
    return out;
}

AdapterOutput ClaudeAdapter::interrupt()
{
    m_interrupting = true;
    AdapterOutput out;
    out.write(Json{{"type", "control_request"}, {"request_id", nextRequestId()}, {"request", {{"subtype", "interrupt"}}}});
    return out;
}

bool ClaudeAdapter::onFastLine(std::string_view text, AdapterOutput &out)
{
    FastLine line;
    if (!readFastLine(text, line))
        return false;
    const bool assistant = line.type == "assistant";
    if (!assistant && line.type != "user" && line.type != "stream_event")
        return false;
    if (assistant)
        for (const FastBlock &block : line.blocks)
            if ((block.type == "tool_use" || block.type == "server_tool_use") && block.name != "Bash")
                return false; // the other tools read their whole input
    noteReply(line.type, out);
    if (!line.hasMessage)
        return true;
    if (assistant) {
        for (const FastBlock &block : line.blocks) {
            if (block.type == "text")
                addText(line.id, block.text, line.parent, out);
            else if (block.type == "thinking")
                addThinking(line.id, block.thinking, line.parent, out);
            else if (block.type == "tool_use" || block.type == "server_tool_use")
                useBash(block.id, block.command, block.background, line.parent, out);
        }
        if (line.hasUsage && line.model != "<synthetic>" && !line.parent)
            addRequestUsage({.input = line.tokens[0], .cacheRead = line.tokens[1], .cacheCreation = line.tokens[2],
                             .output = line.tokens[3]},
                            out);
    } else if (line.type == "user" && line.contentIsArray) {
        for (FastBlock &block : line.blocks)
            if (block.type == "tool_result")
                addToolResult(block.toolUseId, block.failed, std::move(block.result), line.parent, out);
    }
    return true;
}

void ClaudeAdapter::noteReply(std::string_view type, AdapterOutput &out)
{
    // Claude says when it retries, never when the retry worked: the next
    // reply, or the turn's end, says it.
    if (m_waitingForProvider && (type == "assistant" || type == "stream_event" || type == "result")) {
        m_waitingForProvider = false;
        out.add(StateSignal{.phase = RunPhase::providerBack, .text = {}, .id = {}});
    }
}

AdapterOutput ClaudeAdapter::onLine(std::string_view text)
{
    AdapterOutput out;
    if (fastLines() && tookFast(onFastLine(text, out)))
        return out;
    const auto line = parseObject(text);
    if (!line) {
        noteFailure(garbageMessage(agentName(), text));
        out.add(ErrorSignal{.message = failure(), .fatal = true});
        return out;
    }
    const std::string type = textOf(*line, "type");
    noteReply(type, out);
    if (type == "system")
        onSystem(*line, out);
    else if (type == "assistant")
        onAssistant(*line, out);
    else if (type == "user")
        onUser(*line, out);
    else if (type == "result")
        onResult(*line, out);
    else if (type == "control_request")
        onControlRequest(*line, out);
    else if (type == "control_cancel_request") {
        const std::string id = idText(valueAt(*line, "request_id"));
        if (m_pending.erase(id))
            out.add(RequestClearedSignal{.requestId = id});
    } else if (type == "control_response")
        onControlResponse(*line, out);
    else if (type == "command_lifecycle")
        onLifecycle(*line, out);
    else if (type == "rate_limit_event") {
        if (const Json *info = member(*line, "rate_limit_info"))
            if (auto windows = claudeLimitWindows(*info); !windows.empty())
                out.add(LimitsSignal{.windows = std::move(windows)});
    }
    return out;
}

void ClaudeAdapter::onSystem(const Json &line, AdapterOutput &out)
{
    const std::string subtype = textOf(line, "subtype");
    if (subtype == "init") {
        // Claude repeats init at every turn; the thread is the first one's.
        if (!m_sawThread) {
            m_sawThread = true;
            out.add(ThreadIdSignal{.threadId = textOf(line, "session_id")});
            out.add(StateSignal{.phase = RunPhase::started, .text = {}, .id = {}});
        }
    } else if (subtype.rfind("task_", 0) == 0) {
        const std::string toolUseId = textOf(line, "tool_use_id");
        const std::string status = textOf(line, "status");
        const bool finished = subtype == "task_notification" || status == "completed" || status == "failed";
        out.add(ChildSignal{.id = toolUseId.empty() ? textOf(line, "task_id") : toolUseId,
                             .name = m_tools.find(toolUseId) ? m_tools.find(toolUseId)->title : "Agent",
                             .state = status.empty() ? (finished ? "completed" : "running") : status,
                             .assignment = optionalText(line, "description"),
                             .summary = optionalText(line, "summary"),
                             .model = std::nullopt,
                             .finished = finished});
    } else if (subtype == "api_retry") {
        m_waitingForProvider = true;
        out.add(StateSignal{.phase = RunPhase::providerWaiting, .text = textOf(line, "error"), .id = {}});
    } else if (subtype == "compact_boundary") {
        out.add(StateSignal{.phase = RunPhase::notice, .text = "Context compacted", .id = textOf(line, "uuid")});
    }
}

void ClaudeAdapter::onAssistant(const Json &line, AdapterOutput &out)
{
    const Json *message = member(line, "message");
    if (!message)
        return;
    const auto parent = optionalText(line, "parent_tool_use_id");
    const std::string id = textOf(*message, "id");
    const Json *content = member(*message, "content");
    if (content && content->is_array())
        for (const auto &block : *content) {
            const std::string type = textOf(block, "type");
            if (type == "text")
                addText(id, textOf(block, "text"), parent, out);
            else if (type == "thinking")
                addThinking(id, textOf(block, "thinking"), parent, out);
            else if (type == "tool_use" || type == "server_tool_use")
                onToolUse(block, parent, out);
        }
    const Json *usage = member(*message, "usage");
    if (usage && textOf(*message, "model") != "<synthetic>" && !parent)
        addRequestUsage({.input = integerOf(*usage, "input_tokens"),
                         .cacheRead = integerOf(*usage, "cache_read_input_tokens"),
                         .cacheCreation = integerOf(*usage, "cache_creation_input_tokens"),
                         .output = integerOf(*usage, "output_tokens")},
                        out);
}

void ClaudeAdapter::addText(const std::string &id, std::string_view text, const std::optional<std::string> &parent,
                            AdapterOutput &out)
{
    std::string &kept = m_messageText[id];
    kept = capped(kept + (kept.empty() ? "" : "\n\n") + std::string(text));
    out.add(MessageSignal{.id = id, .text = kept, .complete = true, .parentId = parent});
}

void ClaudeAdapter::addThinking(const std::string &id, std::string_view text, const std::optional<std::string> &parent,
                                AdapterOutput &out)
{
    out.add(ToolSignal{.id = id + ":thinking", .kind = "reasoning", .title = "Thinking", .text = capped(std::string(text)),
                        .status = ToolStatus::completed, .parentId = parent});
}

void ClaudeAdapter::addRequestUsage(const RequestTokens &tokens, AdapterOutput &out)
{
    const std::int64_t input = tokens.input.value_or(0) + tokens.cacheRead.value_or(0) + tokens.cacheCreation.value_or(0);
    out.add(UsageSignal{.usage = {.scope = AgentRun::Usage::Scope::request,
                                   .inputTokens = input,
                                   .outputTokens = tokens.output,
                                   .contextLimit = std::nullopt,
                                   .contextUsed = input,
                                   .costEstimateUSD = std::nullopt}});
}

void ClaudeAdapter::useBash(const std::string &id, const std::string &command, bool background,
                            const std::optional<std::string> &parent, AdapterOutput &out)
{
    ToolUse &tool = m_tools[id];
    tool.name = "Bash";
    tool.lasting = background;
    tool.title = firstLine(command);
    out.add(OutputSignal{.id = id, .command = capped(command), .output = {}, .exitCode = std::nullopt,
                          .status = ToolStatus::running, .parentId = parent});
}

void ClaudeAdapter::onToolUse(const Json &block, const std::optional<std::string> &parent, AdapterOutput &out)
{
    const std::string id = textOf(block, "id");
    const std::string name = textOf(block, "name");
    const Json &input = objectAt(block, "input");
    if (name == "Bash")
        return useBash(id, textOf(input, "command"), flagOf(input, "run_in_background"), parent, out);
    ToolUse &tool = m_tools[id];
    tool.name = name;
    tool.lasting = name == "Task" || name == "Agent" || flagOf(input, "run_in_background");
    if (name == "Task" || name == "Agent") {
        tool.title = optionalText(input, "subagent_type").value_or("Agent");
        out.add(ChildSignal{.id = id, .name = tool.title, .state = "running",
                             .assignment = optionalText(input, "description"), .summary = std::nullopt,
                             .model = optionalText(input, "model"), .finished = false});
    } else if (name == "TodoWrite") {
        tool.title = "Plan";
        out.add(ToolSignal{.id = id, .kind = "plan", .title = "Plan", .text = checklist(valueAt(input, "todos")),
                            .status = ToolStatus::completed, .parentId = parent});
    } else {
        tool.title = toolTitle(name, input);
        tool.text = readable(input);
        out.add(ToolSignal{.id = id, .kind = "tool", .title = tool.title, .text = tool.text,
                            .status = ToolStatus::running, .parentId = parent});
    }
}

void ClaudeAdapter::onUser(const Json &line, AdapterOutput &out)
{
    const Json *message = member(line, "message");
    const Json *content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return; // a replayed user message
    const auto parent = optionalText(line, "parent_tool_use_id");
    for (const auto &block : *content) {
        if (textOf(block, "type") != "tool_result")
            continue;
        const std::string id = textOf(block, "tool_use_id");
        if (m_tools.find(id))
            addToolResult(id, flagOf(block, "is_error"), resultText(valueAt(block, "content")), parent, out);
    }
}

void ClaudeAdapter::addToolResult(const std::string &id, bool failed, std::string text,
                                  const std::optional<std::string> &parent, AdapterOutput &out)
{
    const ToolUse *found = m_tools.find(id);
    if (!found)
        return;
    const ToolUse tool = *found;
    if (!tool.lasting)
        m_tools.erase(id);
    const ToolStatus status = failed ? ToolStatus::failed : ToolStatus::completed;
    // A command's output keeps its end, where its errors show.
    const std::string result = tool.name == "Bash" ? cappedTail(text) : capped(std::move(text));
    if (tool.name == "Bash")
        out.add(OutputSignal{.id = id, .command = tool.title, .output = result, .exitCode = std::nullopt,
                              .status = status, .parentId = parent});
    else if (tool.name == "Task" || tool.name == "Agent")
        out.add(ChildSignal{.id = id, .name = tool.title, .state = failed ? "failed" : "completed",
                             .assignment = std::nullopt, .summary = capped(result, 4000), .model = std::nullopt,
                             .finished = true});
    else if (tool.name != "TodoWrite")
        out.add(ToolSignal{.id = id, .kind = "tool", .title = tool.title,
                            .text = capped(tool.text + (result.empty() ? "" : "\n\n" + result)), .status = status,
                            .parentId = parent});
}

void ClaudeAdapter::onResult(const Json &line, AdapterOutput &out)
{
    m_openTurns = std::max(0, m_openTurns - 1);
    AgentRun::Usage usage{.scope = AgentRun::Usage::Scope::turn, .inputTokens = std::nullopt, .outputTokens = std::nullopt,
                          .contextLimit = std::nullopt, .contextUsed = std::nullopt, .costEstimateUSD = std::nullopt};
    if (const Json *u = member(line, "usage")) {
        usage.inputTokens = integerOf(*u, "input_tokens").value_or(0) + integerOf(*u, "cache_read_input_tokens").value_or(0)
                            + integerOf(*u, "cache_creation_input_tokens").value_or(0);
        usage.outputTokens = integerOf(*u, "output_tokens");
    }
    if (const Json *models = member(line, "modelUsage"); models && models->is_object())
        for (const auto &[model, figures] : models->items())
            if (const auto window = integerOf(figures, "contextWindow"))
                usage.contextLimit = std::max(usage.contextLimit.value_or(0), *window);
    usage.costEstimateUSD = numberOf(line, "total_cost_usd");
    out.add(UsageSignal{.usage = usage});

    if (flagOf(line, "is_error") && !m_interrupting) {
        // The run is over: the message goes to the user word for word, and
        // closing stdin lets Claude exit.
        failRun(claudeFailureText(line), out);
    } else if (m_interrupting) {
        m_interrupting = false;
        out.add(StateSignal{.phase = RunPhase::interrupted, .text = {}, .id = {}});
    } else if (m_openTurns == 0) {
        out.add(StateSignal{.phase = RunPhase::turnEnded, .text = {}, .id = {}});
    }
}

void ClaudeAdapter::onControlRequest(const Json &line, AdapterOutput &out)
{
    const Json &id = valueAt(line, "request_id");
    const std::string requestId = idText(id);
    const Json &request = objectAt(line, "request");
    if (textOf(request, "subtype") != "can_use_tool") {
        // Hooks and SDK MCP servers are not ours: say so rather than leave Claude waiting.
        out.write(Json{{"type", "control_response"},
                       {"response", {{"subtype", "error"}, {"request_id", id}, {"error", "Not supported by this client."}}}});
        return;
    }
    const std::string toolName = textOf(request, "tool_name");
    const Json &input = objectAt(request, "input");
    if (toolName == "AskUserQuestion") {
        QuestionSignal signal{.requestId = requestId, .title = "Claude Code has questions", .questions = {}, .input = input};
        const Json &questions = arrayAt(input, "questions");
        for (std::size_t i = 0; i < questions.size(); ++i) {
            AgentRun::Approval::Question q{.id = std::to_string(i + 1), .text = textOf(questions[i], "question"),
                                           .multiple = flagOf(questions[i], "multiSelect"), .options = {}};
            for (const auto &option : arrayAt(questions[i], "options"))
                q.options.push_back({.id = textOf(option, "label"), .title = textOf(option, "label"),
                                     .details = textOf(option, "description")});
            signal.questions.push_back(std::move(q));
        }
        makeRoom(m_pending, requestId, out);
        m_pending[requestId] = Pending{.id = id, .toolName = toolName, .input = input, .questions = true};
        out.add(std::move(signal));
        return;
    }
    std::string details;
    for (const char *key : {"description", "decision_reason", "blocked_path"})
        if (const auto text = optionalText(request, key); text && !text->empty())
            details += *text + "\n\n";
    details += requestText(input);
    const std::string title = optionalText(request, "title")
                                  .value_or("Allow " + optionalText(request, "display_name").value_or(toolName) + "?");
    makeRoom(m_pending, requestId, out);
    m_pending[requestId] = Pending{.id = id, .toolName = toolName, .input = input, .questions = false};
    out.add(ApprovalSignal{.requestId = requestId,
                           .title = firstLine(title),
                           .details = capped(details, kMaxRequestText),
                           .canApprove = true,
                           .toolName = toolName,
                           .input = input});
}

void ClaudeAdapter::onControlResponse(const Json &line, AdapterOutput &out)
{
    const Json &response = objectAt(line, "response");
    if (textOf(response, "request_id") != m_initRequestId || textOf(response, "subtype") != "success")
        return;
    const Json *body = member(response, "response");
    const Json *models = body ? member(*body, "models") : nullptr;
    if (!models || !models->is_array())
        return;
    ModelsSignal signal;
    for (const auto &m : *models) {
        ModelsSignal::Model model{.id = textOf(m, "value"), .title = textOf(m, "displayName"), .efforts = {}};
        for (const auto &e : arrayAt(m, "supportedEffortLevels"))
            if (e.is_string())
                model.efforts.push_back(e.get<std::string>());
        if (!model.id.empty())
            signal.models.push_back(std::move(model));
    }
    out.add(std::move(signal));
}

void ClaudeAdapter::onLifecycle(const Json &line, AdapterOutput &out)
{
    const auto it = m_messageByUuid.find(textOf(line, "command_uuid"));
    if (it == m_messageByUuid.end() || textOf(line, "state") != "started")
        return;
    if (!it->second.empty())
        out.add(DeliverySignal{.messageId = it->second, .state = "delivered"});
    m_messageByUuid.erase(it);
}

std::vector<LimitWindow> claudeLimitWindows(const Json &info)
{
    static const std::map<std::string, std::string> labels{
        {"five_hour", "5-hour limit"},        {"seven_day", "Weekly limit"},
        {"seven_day_opus", "Weekly Opus limit"}, {"seven_day_sonnet", "Weekly Sonnet limit"},
        {"overage", "Extra usage"}};
    const std::string type = textOf(info, "rateLimitType");
    if (type.empty())
        return {};
    const auto label = labels.find(type);
    LimitWindow window{.id = type, .label = label == labels.end() ? type : label->second, .remaining = 100,
                       .resetsAt = std::nullopt};
    if (const auto used = numberOf(info, "utilization")) // the share used, 0 to 1
        window.remaining = std::clamp(100.0 - *used * 100.0, 0.0, 100.0);
    else if (textOf(info, "status") == "rejected")
        window.remaining = 0;
    if (const auto resets = numberOf(info, "resetsAt"))
        window.resetsAt = isoFromEpochSeconds(*resets);
    return {window};
}

std::string claudeFailureText(const Json &result)
{
    if (const auto text = optionalText(result, "result"); text && !text->empty())
        return *text;
    std::string joined;
    if (const Json *errors = member(result, "errors"); errors && errors->is_array())
        for (const auto &e : *errors)
            if (e.is_string())
                joined += (joined.empty() ? "" : "\n") + e.get<std::string>();
    if (!joined.empty())
        return joined;
    return "Claude Code stopped with “" + textOf(result, "subtype") + "”.";
}


} // namespace quillmere::agents
