#include "workspace-service/agents/CodexAdapter.h"

#include "service/records/JsonRpcCodes.h"
#include "workspace-service/agents/FastLine.h"
#include "workspace-service/agents/JsonLine.h"


#include <algorithm>
#include <limits>

namespace quillmere::agents {

namespace {

constexpr const char *kTokenVariable = "QM_MCP_TOKEN";

std::string errorMessage(const Json &error)
{
    std::string message = textOf(error, "message");
    if (const auto details = optionalText(error, "additionalDetails"); details && !details->empty())
        message += (message.empty() ? "" : "\n\n") + *details;
    return message.empty() ? "Codex reported an error." : message;
}

Json threadParams(const RunSetup &setup)
{
    Json params{{"cwd", setup.cwd}};
    switch (setup.permission) {
    case AgentPermission::automatic:
        params.update({{"approvalPolicy", "on-request"}, {"approvalsReviewer", "auto_review"}, {"sandbox", "workspace-write"}});
        break;
    case AgentPermission::manual:
        params.update({{"approvalPolicy", "on-request"}, {"approvalsReviewer", "user"}, {"sandbox", "workspace-write"}});
        break;
    case AgentPermission::fullAccess:
        params.update({{"approvalPolicy", "never"}, {"sandbox", "danger-full-access"}});
        break;
    }
    if (setup.model)
        params["model"] = *setup.model;
    if (setup.mcp)
        // Codex reads the token from the environment variable named here; an
        // inline token would land in its logs.
        params["config"] = {{"mcp_servers",
                             {{"quillmere", {{"url", setup.mcp->url}, {"bearer_token_env_var", kTokenVariable}}}}}};
    if (setup.resumeThreadId)
        params["threadId"] = *setup.resumeThreadId;
    return params;
}

Json textInput(const std::string &text)
{
    return Json::array({Json{{"type", "text"}, {"text", text}}});
}

std::string changesText(const Json &changes)
{
    std::string text;
    for (const auto &change : changes) {
        text += textOf(change, "path") + "\n";
        if (const auto diff = optionalText(change, "diff"); diff && !diff->empty())
            text += *diff + "\n";
    }
    return capped(std::move(text));
}

ToolStatus itemStatus(const std::string &status)
{
    if (status == "failed" || status == "declined")
        return ToolStatus::failed;
    if (status == "inProgress" || status.empty())
        return ToolStatus::running;
    return ToolStatus::completed;
}

ToolStatus itemStatus(const Json &item)
{
    return itemStatus(textOf(item, "status"));
}

// A string member as a view of the tree's own text; none for another type.
std::optional<std::string_view> textView(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get_ref<const std::string &>();
}

// A delta, or an item started or completed, as the fast road reads it.
// Views are of the line, or of a scratch string when the text had escapes.
struct FastCodexLine
{
    std::string method;
    bool hasId = false;
    std::string itemId;
    std::optional<std::string_view> delta;
    bool hasItem = false;
    std::string type;
    std::string id;
    std::string command;
    std::optional<std::string_view> output; // a command's aggregatedOutput
    std::optional<std::string_view> text;   // an agent message's text
    std::optional<std::int64_t> exitCode;
    std::string status;
    std::string scratch[3];
};

// A string's view; none for a value of another type.
std::optional<std::string_view> fastView(fast::TextCursor &c, std::string &scratch)
{
    if (c.peek() == '"')
        return c.string(scratch);
    c.skipValue();
    return std::nullopt;
}

void readFastItem(fast::TextCursor &c, FastCodexLine &line)
{
    // An item of another type reads as an empty one: left to the tree.
    if (c.peek() != '{')
        fast::refuse();
    line.hasItem = true;
    fast::Seen seen;
    c.object([&](std::string_view key) {
        if (key == "type") {
            seen.once(1);
            fast::text(c, line.type);
        } else if (key == "id") {
            seen.once(2);
            fast::text(c, line.id);
        } else if (key == "command") {
            seen.once(4);
            fast::text(c, line.command);
        } else if (key == "aggregatedOutput") {
            seen.once(8);
            line.output = fastView(c, line.scratch[1]);
        } else if (key == "text") {
            seen.once(16);
            line.text = fastView(c, line.scratch[2]);
        } else if (key == "exitCode") {
            seen.once(32);
            line.exitCode = fast::integer(c);
        } else if (key == "status") {
            seen.once(64);
            fast::text(c, line.status);
        } else {
            c.skipValue();
        }
    });
}

bool readFastCodexLine(std::string_view text, FastCodexLine &line)
{
    fast::Seen seen;
    return fast::readLineObject(text, [&](fast::TextCursor &c, std::string_view key) {
        if (key == "method") {
            seen.once(1);
            if (!fast::text(c, line.method))
                fast::refuse();
        } else if (key == "id") {
            seen.once(2);
            line.hasId = true;
            c.skipValue();
        } else if (key == "params") {
            seen.once(4);
            // Params of another type read as empty ones: left to the tree.
            if (c.peek() != '{')
                fast::refuse();
            fast::Seen paramsSeen;
            c.object([&](std::string_view name) {
                if (name == "itemId") {
                    paramsSeen.once(1);
                    fast::text(c, line.itemId);
                } else if (name == "delta") {
                    paramsSeen.once(2);
                    line.delta = fastView(c, line.scratch[0]);
                } else if (name == "item") {
                    paramsSeen.once(4);
                    readFastItem(c, line);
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

bool CodexAdapter::busy() const
{
    return !m_failed && (!m_threadId || m_turnId || m_turnStarting);
}

std::int64_t CodexAdapter::request(AdapterOutput &out, const std::string &method, Json params, Call call)
{
    const std::int64_t id = m_nextId++;
    m_calls[id] = {call, {}};
    out.write(Json{{"id", id}, {"method", method}, {"params", std::move(params)}});
    return id;
}

ProcessLaunch CodexAdapter::start(const RunSetup &setup)
{
    m_setup = setup;
    m_held.push_back(Held{.messageId = {}, .text = setup.prompt});
    ProcessLaunch launch;
    launch.program = setup.executable.empty() ? "codex" : setup.executable;
    launch.arguments = setup.arguments.value_or(std::vector<std::string>{"app-server"});
    launch.workingDirectory = setup.cwd;
    if (setup.mcp)
        launch.environment[kTokenVariable] = setup.mcp->token;
    AdapterOutput first;
    request(first, "initialize",
            {{"clientInfo", {{"name", "quillmere_service"}, {"title", "Quillmere"}, {"version", "1.0.0"}}},
             {"capabilities", {{"experimentalApi", true}}}},
            Call::initialize);
    launch.stdinLines = std::move(first.writes);
    return launch;
}

AdapterOutput CodexAdapter::send(const std::string &messageId, const std::string &text)
{
    AdapterOutput out;
    m_held.push_back(Held{.messageId = messageId, .text = text});
    if (!messageId.empty())
        out.add(DeliverySignal{.messageId = messageId, .state = "queued"});
    // A turn takes one message; what comes during a turn waits for its end.
    if (!m_turnId && !m_turnStarting)
        maybeStartTurn(out);
    return out;
}

AdapterOutput CodexAdapter::steer(const std::string &messageId, const std::string &turnId, const std::string &text)
{
    if (!m_threadId || !m_turnId || *m_turnId != turnId)
        throw AdapterError("Codex has no turn running that this message could join.");
    AdapterOutput out;
    const auto id = request(out, "turn/steer",
                            {{"threadId", *m_threadId}, {"input", textInput(text)}, {"expectedTurnId", turnId}},
                            Call::steer);
    m_calls[id].second = messageId;
    return out;
}

AdapterOutput CodexAdapter::answer(const std::string &requestId, const ApprovalAnswer &answer)
{
    const Pending pending = takePending(m_pending, requestId);
    Json result;
    if (pending.method == "item/tool/requestUserInput") {
        Json answers = Json::object();
        if (answer.allow)
            for (const auto &[questionId, texts] : answer.answers)
                answers[questionId] = {{"answers", texts}};
        result = {{"answers", answers}};
    } else if (pending.method == "item/permissions/requestApproval") {
        result = {{"permissions", answer.allow ? pending.permissions : Json::object()}, {"scope", "turn"}};
    } else if (pending.method == "mcpServer/elicitation/request") {
        result = {{"action", answer.allow ? "accept" : "decline"}, {"content", nullptr}};
    } else {
        result = {{"decision", answer.allow ? "accept" : "decline"}};
    }
    AdapterOutput out;
    out.write(Json{{"id", pending.id}, {"result", result}});
    return out;
}

AdapterOutput CodexAdapter::interrupt()
{
    AdapterOutput out;
    m_held.clear();
    if (m_threadId && m_turnId) {
        m_interrupting = true;
        request(out, "turn/interrupt", {{"threadId", *m_threadId}, {"turnId", *m_turnId}}, Call::interrupt);
    } else {
        out.closeInput = true; // nothing runs: ending app-server is the stop
    }
    return out;
}

ProcessLaunch CodexAdapter::startWithoutTurn(const RunSetup &setup)
{
    ProcessLaunch launch = start(setup);
    m_held.clear(); // with nothing held, no turn ever starts
    return launch;
}

bool CodexAdapter::readingGoal() const
{
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [](const auto &call) { return call.second.first == Call::goalRead; });
}

AdapterOutput CodexAdapter::readGoal()
{
    AdapterOutput out;
    if (m_goalsAdvertised && m_threadId && !m_failed && !readingGoal())
        request(out, "thread/goal/get", {{"threadId", *m_threadId}}, Call::goalRead);
    return out;
}

AdapterOutput CodexAdapter::changeGoal(const GoalChange &change)
{
    if (!m_goalsAdvertised)
        throw AdapterError("This Codex keeps no goal for its conversation.");
    if (!m_threadId || m_failed)
        throw AdapterError("Codex has no conversation running whose goal could change.");
    if (change.action == "start" && m_goalStartPending)
        throw AdapterError("Codex hasn’t confirmed the goal started before. Look at the goal again in a moment.");
    Json params{{"threadId", *m_threadId}, {"action", change.action}};
    if (change.action == "start") {
        m_goalStartPending = true;
        params["objective"] = change.objective;
        if (change.tokenBudget)
            params["tokenBudget"] = *change.tokenBudget;
    }
    AdapterOutput out;
    request(out, "thread/goal/set", std::move(params), Call::goalChange);
    return out;
}

void CodexAdapter::onGoalReply(const Json *error, const Json &result, Call call, AdapterOutput &out)
{
    // A goal Codex would not give, or gave in a shape we cannot read, leaves
    // the last one read standing: the sheet asks again soon.
    std::optional<std::optional<codex_goal::Goal>> goal;
    if (!error)
        goal = codexGoalOf(result);
    if (!goal) {
        // A refused change settles a start; a failed read settles nothing.
        if (call == Call::goalChange)
            m_goalStartPending = false;
        return;
    }
    if (*goal)
        m_goalStartPending = false;
    if (call == Call::goalChange && !*goal) {
        // Not confirmed yet: the next read shows what Codex made of it.
        out.append(readGoal());
        return;
    }
    m_goal = std::move(*goal);
    ++m_goalAnswers;
}

bool CodexAdapter::onFastLine(std::string_view text, AdapterOutput &out)
{
    FastCodexLine line;
    if (!readFastCodexLine(text, line))
        return false;
    const bool message = line.method == "item/agentMessage/delta";
    if (message || line.method == "item/commandExecution/outputDelta") {
        onDelta(std::move(line.itemId), line.delta, message ? Stream::message : Stream::output, out);
        return true;
    }
    const bool completed = line.method == "item/completed";
    // A request of Codex's, an item missing or of another type: the tree's.
    if ((!completed && line.method != "item/started") || line.hasId || !line.hasItem)
        return false;
    if (line.type != "commandExecution" && line.type != "agentMessage")
        return false;
    // Anything else comes after the deltas before it.
    settle(out);
    if (m_waitingForProvider) {
        m_waitingForProvider = false;
        out.add(StateSignal{.phase = RunPhase::providerBack, .text = {}, .id = {}});
    }
    if (line.type == "commandExecution")
        commandItem(line.id, line.command, line.output, line.exitCode, line.status, out);
    else
        messageItem(line.id, line.text, completed, out);
    if (completed)
        m_items.erase(line.id);
    return true;
}

AdapterOutput CodexAdapter::onLine(std::string_view text)
{
    AdapterOutput out;
    if (fastLines() && tookFast(onFastLine(text, out)))
        return out;
    const auto line = parseObject(text);
    const auto method = line ? optionalText(*line, "method") : std::nullopt;
    if (method == "item/agentMessage/delta" || method == "item/commandExecution/outputDelta") {
        const Json &params = objectAt(*line, "params");
        const Json *delta = member(params, "delta");
        onDelta(textOf(params, "itemId"),
                delta && delta->is_string() ? std::optional<std::string_view>(delta->get_ref<const std::string &>())
                                            : std::nullopt,
                *method == "item/agentMessage/delta" ? Stream::message : Stream::output, out);
        return out;
    }
    // Anything else comes after the deltas before it.
    settle(out);
    if (!line) {
        fail(garbageMessage(agentName(), text), out);
        out.add(ErrorSignal{.message = failure(), .fatal = true});
        return out;
    }
    const Json &params = objectAt(*line, "params");
    if (!method)
        onResponse(*line, out);
    else if (line->contains("id"))
        onServerRequest(*line, out);
    else
        onNotification(*method, params, out);
    return out;
}

void CodexAdapter::fail(std::string message, AdapterOutput &out)
{
    if (m_failed)
        return;
    m_failed = true;
    failRun(std::move(message), out);
}

void CodexAdapter::onResponse(const Json &line, AdapterOutput &out)
{
    const auto id = integerOf(line, "id");
    const auto call = id ? m_calls.find(*id) : m_calls.end();
    if (call == m_calls.end())
        return;
    const auto [kind, messageId] = call->second;
    m_calls.erase(call);
    const Json *error = member(line, "error");
    const Json &result = objectAt(line, "result");
    switch (kind) {
    case Call::initialize:
        if (error)
            return fail(errorMessage(*error), out);
        return afterHandshake(result, out);
    case Call::account:
        // An unreadable account is not a verdict: let the turn find out.
        m_signedIn = error || !member(result, "account") || !result["account"].is_null()
                     || !flagOf(result, "requiresOpenaiAuth");
        return maybeStartTurn(out);
    case Call::models:
        if (!error) {
            ModelsSignal signal;
            for (const auto &m : arrayAt(result, "data")) {
                if (flagOf(m, "hidden"))
                    continue;
                ModelsSignal::Model model{.id = textOf(m, "id"), .title = textOf(m, "displayName"), .efforts = {}};
                for (const auto &e : arrayAt(m, "supportedReasoningEfforts"))
                    model.efforts.push_back(textOf(e, "reasoningEffort"));
                signal.models.push_back(std::move(model));
            }
            out.add(std::move(signal));
        }
        return;
    case Call::thread:
        if (error)
            return fail(errorMessage(*error), out);
        m_threadId = textOf(objectAt(result, "thread"), "id");
        out.add(ThreadIdSignal{.threadId = *m_threadId});
        out.add(StateSignal{.phase = RunPhase::started, .text = {}, .id = {}});
        out.append(readGoal());
        return maybeStartTurn(out);
    case Call::turn:
        if (error) {
            m_turnStarting = false;
            return fail(errorMessage(*error), out);
        }
        return;
    case Call::steer:
        out.add(SteerSignal{.messageId = messageId, .accepted = !error,
                             .turnId = error ? std::string() : textOf(result, "turnId"),
                             .message = error ? errorMessage(*error) : std::string()});
        return;
    case Call::goalRead:
    case Call::goalChange:
        return onGoalReply(error, result, kind, out);
    case Call::interrupt:
    case Call::other:
        return;
    }
}

void CodexAdapter::afterHandshake(const Json &result, AdapterOutput &out)
{
    m_goalsAdvertised = codexAdvertisesGoals(result);
    m_handshakeDone = true;
    out.write(Json{{"method", "initialized"}});
    request(out, "account/read", Json::object(), Call::account);
    request(out, m_setup.resumeThreadId ? "thread/resume" : "thread/start", threadParams(m_setup), Call::thread);
    request(out, "model/list", Json::object(), Call::models);
}

void CodexAdapter::maybeStartTurn(AdapterOutput &out)
{
    if (!m_threadId || !m_signedIn || m_turnId || m_turnStarting || m_failed || m_held.empty())
        return;
    if (!*m_signedIn)
        // Without network Codex would retry its provider for ever rather than
        // fail the turn; its own account answer already says how it ends.
        return fail("Not logged in. Run “codex login” in a terminal, then try again.", out);
    Held next = std::move(m_held.front());
    m_held.pop_front();
    startTurn(std::move(next), out);
}

void CodexAdapter::startTurn(Held message, AdapterOutput &out)
{
    Json params{{"threadId", *m_threadId}, {"input", textInput(message.text)}};
    if (m_setup.effort)
        params["effort"] = *m_setup.effort;
    m_turnStarting = true;
    m_startingMessage = message.messageId;
    request(out, "turn/start", std::move(params), Call::turn);
}

void CodexAdapter::onNotification(const std::string &method, const Json &params, AdapterOutput &out)
{
    if (m_waitingForProvider && method.rfind("item/", 0) == 0) {
        m_waitingForProvider = false;
        out.add(StateSignal{.phase = RunPhase::providerBack, .text = {}, .id = {}});
    }
    if (method == "turn/started") {
        m_turnStarting = false;
        m_turnId = textOf(objectAt(params, "turn"), "id");
        out.add(TurnIdSignal{.turnId = m_turnId});
        if (m_startingMessage && !m_startingMessage->empty())
            out.add(DeliverySignal{.messageId = *m_startingMessage, .state = "delivered"});
        m_startingMessage.reset();
    } else if (method == "turn/completed") {
        onTurnCompleted(objectAt(params, "turn"), out);
    } else if (method == "item/started" || method == "item/completed") {
        onItem(objectAt(params, "item"), method == "item/completed", out);
    } else if (method == "thread/tokenUsage/updated") {
        const Json &usage = objectAt(params, "tokenUsage");
        const Json &total = objectAt(usage, "total");
        out.add(UsageSignal{.usage = {.scope = AgentRun::Usage::Scope::reported,
                                       .inputTokens = integerOf(total, "inputTokens"),
                                       .outputTokens = integerOf(total, "outputTokens"),
                                       .contextLimit = integerOf(usage, "modelContextWindow"),
                                       .contextUsed = integerOf(objectAt(usage, "last"), "totalTokens"),
                                       .costEstimateUSD = std::nullopt}});
    } else if (method == "error") {
        if (flagOf(params, "willRetry")) {
            m_waitingForProvider = true;
            out.add(StateSignal{.phase = RunPhase::providerWaiting,
                                 .text = errorMessage(objectAt(params, "error")), .id = {}});
        }
    } else if (method == "serverRequest/resolved") {
        const std::string id = idText(valueAt(params, "requestId"));
        if (m_pending.erase(id))
            out.add(RequestClearedSignal{.requestId = id});
    } else if (method == "account/rateLimits/updated") {
        if (auto windows = codexLimitWindows(objectAt(params, "rateLimits")); !windows.empty())
            out.add(LimitsSignal{.windows = std::move(windows)});
    } else if (method == "turn/plan/updated") {
        std::string text;
        for (const auto &step : arrayAt(params, "plan"))
            text += (textOf(step, "status") == "completed" ? "- [x] " : "- [ ] ") + textOf(step, "step") + "\n";
        out.add(ToolSignal{.id = "plan:" + textOf(params, "turnId"), .kind = "plan", .title = "Plan",
                            .text = capped(text), .status = ToolStatus::completed, .parentId = std::nullopt});
    } else if (method == "thread/compacted") {
        out.add(StateSignal{.phase = RunPhase::notice, .text = "Context compacted",
                             .id = "compacted:" + textOf(params, "turnId")});
    }
}

void CodexAdapter::onDelta(std::string id, std::optional<std::string_view> delta, Stream stream, AdapterOutput &out)
{
    if (m_streamed && (m_streamed->first != id || m_streamed->second != stream))
        settle(out);
    if (m_waitingForProvider) {
        m_waitingForProvider = false;
        out.add(StateSignal{.phase = RunPhase::providerBack, .text = {}, .id = {}});
    }
    if (delta)
        m_items[id].text.append(*delta);
    m_streamed = std::pair{std::move(id), stream};
}

void CodexAdapter::settle(AdapterOutput &out)
{
    if (!m_streamed)
        return;
    const auto [id, stream] = std::move(*m_streamed);
    m_streamed.reset();
    const Item &item = m_items[id];
    if (stream == Stream::message)
        out.add(MessageSignal{.id = id, .text = item.text.text(), .complete = false, .parentId = std::nullopt});
    else
        out.add(OutputSignal{.id = id, .command = item.title, .output = item.text.text(), .exitCode = std::nullopt,
                              .status = ToolStatus::running, .parentId = std::nullopt});
}

void CodexAdapter::onTurnCompleted(const Json &turn, AdapterOutput &out)
{
    m_turnId.reset();
    m_turnStarting = false;
    out.add(TurnIdSignal{.turnId = std::nullopt});
    const std::string status = textOf(turn, "status");
    if (status == "failed")
        return fail(errorMessage(objectAt(turn, "error")), out);
    if (status == "interrupted" || m_interrupting) {
        m_interrupting = false;
        out.add(StateSignal{.phase = RunPhase::interrupted, .text = {}, .id = {}});
        return;
    }
    if (!m_held.empty())
        return maybeStartTurn(out);
    out.add(StateSignal{.phase = RunPhase::turnEnded, .text = {}, .id = {}});
}

void CodexAdapter::onItem(const Json &item, bool completed, AdapterOutput &out)
{
    const std::string type = textOf(item, "type");
    const std::string id = textOf(item, "id");
    if (type == "agentMessage") {
        messageItem(id, textView(item, "text"), completed, out);
    } else if (type == "commandExecution") {
        commandItem(id, textOf(item, "command"), textView(item, "aggregatedOutput"), integerOf(item, "exitCode"),
                    textOf(item, "status"), out);
    } else if (Item &kept = m_items[id]; type == "fileChange") { // every item is kept until it completes
        const Json &changes = arrayAt(item, "changes");
        const std::string text = changesText(changes);
        kept.text.assign(text);
        kept.title = changes.size() == 1 ? "Edit " + firstLine(text) : "Edit " + std::to_string(changes.size()) + " files";
        out.add(ToolSignal{.id = id, .kind = "tool", .title = kept.title, .text = text,
                            .status = itemStatus(item), .parentId = std::nullopt});
    } else if (type == "mcpToolCall") {
        std::string text = readable(valueAt(item, "arguments"));
        if (const Json *error = member(item, "error"); error && error->is_object())
            text += "\n\n" + textOf(*error, "message");
        out.add(ToolSignal{.id = id, .kind = "tool",
                            .title = firstLine(textOf(item, "server") + ": " + textOf(item, "tool")),
                            .text = capped(text), .status = itemStatus(item), .parentId = std::nullopt});
    } else if (type == "webSearch") {
        out.add(ToolSignal{.id = id, .kind = "tool", .title = firstLine("Search " + textOf(item, "query")),
                            .text = {}, .status = completed ? ToolStatus::completed : ToolStatus::running,
                            .parentId = std::nullopt});
    } else if (type == "reasoning") {
        std::string text;
        for (const auto &part : arrayAt(item, "summary"))
            if (part.is_string())
                text += part.get<std::string>() + "\n";
        if (completed && !text.empty())
            out.add(ToolSignal{.id = id, .kind = "reasoning", .title = "Thinking", .text = capped(text),
                                .status = ToolStatus::completed, .parentId = std::nullopt});
    } else if (type == "collabAgentToolCall") {
        for (const auto &child : arrayAt(item, "receiverThreadIds"))
            if (child.is_string())
                out.add(ChildSignal{.id = child.get<std::string>(), .name = "Agent",
                                     .state = completed ? "completed" : "running",
                                     .assignment = optionalText(item, "prompt"), .summary = std::nullopt,
                                     .model = optionalText(item, "model"), .finished = completed});
    }
    // A completed item is final: nothing streams into it or asks about it any
    // more, so a long run keeps only its open items' texts.
    if (completed)
        m_items.erase(id);
}

void CodexAdapter::messageItem(const std::string &id, std::optional<std::string_view> text, bool completed,
                               AdapterOutput &out)
{
    Item &kept = m_items[id];
    if (completed && text)
        kept.text.assign(*text);
    out.add(MessageSignal{.id = id, .text = kept.text.text(), .complete = completed, .parentId = std::nullopt});
}

void CodexAdapter::commandItem(const std::string &id, const std::string &command,
                               std::optional<std::string_view> output, std::optional<std::int64_t> exitCode,
                               const std::string &status, AdapterOutput &out)
{
    Item &kept = m_items[id];
    kept.title = firstLine(command);
    if (output)
        kept.text.assign(*output);
    out.add(OutputSignal{.id = id, .command = capped(command), .output = kept.text.text(), .exitCode = exitCode,
                          .status = itemStatus(status), .parentId = std::nullopt});
}

void CodexAdapter::onServerRequest(const Json &line, AdapterOutput &out)
{
    const Json &id = valueAt(line, "id");
    const std::string requestId = idText(id);
    const std::string method = textOf(line, "method");
    const Json &params = objectAt(line, "params");
    const auto approval = [&](std::string title, std::string details, std::string tool) {
        makeRoom(m_pending, requestId, out);
        m_pending[requestId] = Pending{.id = id, .method = method, .permissions = objectAt(params, "permissions")};
        out.add(ApprovalSignal{.requestId = requestId, .title = std::move(title), .details = capped(details, 64 * 1024),
                                .canApprove = true, .toolName = std::move(tool), .input = params});
    };
    if (method == "item/commandExecution/requestApproval") {
        std::string details = textOf(params, "command") + "\n\nin " + textOf(params, "cwd");
        if (const auto reason = optionalText(params, "reason"); reason && !reason->empty())
            details += "\n\n" + *reason;
        approval("Run command?", details, "commandExecution");
    } else if (method == "item/fileChange/requestApproval") {
        const Item *item = m_items.find(textOf(params, "itemId"));
        std::string details = item ? item->text.text() : std::string();
        if (const auto reason = optionalText(params, "reason"); reason && !reason->empty())
            details = *reason + "\n\n" + details;
        approval("Apply file changes?", details, "fileChange");
    } else if (method == "item/permissions/requestApproval") {
        approval("Allow more access?", textOf(params, "reason") + "\n\n" + readable(valueAt(params, "permissions")),
                 "permissions");
    } else if (method == "mcpServer/elicitation/request" && textOf(params, "serverName") == "quillmere") {
        // The workspace's own tools: the run's grant already decides what they may do.
        out.write(Json{{"id", id}, {"result", {{"action", "accept"}, {"content", nullptr}}}});
    } else if (method == "mcpServer/elicitation/request") {
        approval("Allow " + textOf(params, "serverName") + "?", textOf(params, "message"), "elicitation");
    } else if (method == "item/tool/requestUserInput") {
        QuestionSignal signal{.requestId = requestId, .title = "Codex has questions", .questions = {}, .input = params};
        for (const auto &q : arrayAt(params, "questions")) {
            const std::string header = textOf(q, "header");
            AgentRun::Approval::Question question{
                .id = textOf(q, "id"),
                .text = header.empty() ? textOf(q, "question") : header + ": " + textOf(q, "question"),
                .multiple = false,
                .options = {}};
            const Json *options = member(q, "options");
            if (options && options->is_array())
                for (const auto &o : *options)
                    question.options.push_back({.id = textOf(o, "label"), .title = textOf(o, "label"),
                                                .details = textOf(o, "description")});
            signal.questions.push_back(std::move(question));
        }
        makeRoom(m_pending, requestId, out);
        m_pending[requestId] = Pending{.id = id, .method = method, .permissions = Json::object()};
        out.add(std::move(signal));
    } else {
        out.write(Json{{"id", id},
                       {"error",
                        {{"code", jsonrpc::codeOf(jsonrpc::ErrorCode::methodNotFound)},
                         {"message", "Not supported by this client."}}}});
    }
}

std::vector<LimitWindow> codexLimitWindows(const Json &rateLimits)
{
    std::vector<LimitWindow> windows;
    for (const char *key : {"primary", "secondary"}) {
        const Json *window = member(rateLimits, key);
        if (!window || !window->is_object())
            continue;
        const auto minutes = integerOf(*window, "windowDurationMins");
        std::string label = std::string(key) == "primary" ? "Short-term limit" : "Long-term limit";
        if (minutes == 300)
            label = "5-hour limit";
        else if (minutes == 10080)
            label = "Weekly limit";
        else if (minutes)
            label = std::to_string(*minutes / 60) + "-hour limit";
        const double used = numberOf(*window, "usedPercent").value_or(0);
        const auto resets = integerOf(*window, "resetsAt");
        windows.push_back(LimitWindow{.id = key, .label = label, .remaining = std::clamp(100.0 - used, 0.0, 100.0),
                                      .resetsAt = resets ? isoFromEpochSeconds(double(*resets)) : std::nullopt});
    }
    return windows;
}

namespace {

constexpr std::size_t kGoalObjectiveBytes = 64 * 1024;
constexpr std::size_t kGoalWordBytes = 256; // status, version

std::optional<std::string> boundedText(const Json &object, std::string_view key, std::size_t max)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string &>().size() > max)
        return std::nullopt;
    return value->get<std::string>();
}

// Absent or null reads as none; anything but a whole number from 0 up
// makes the goal unreadable.
bool countAt(const Json &object, std::string_view key, std::optional<std::int64_t> &count)
{
    const Json *value = member(object, key);
    if (!value || value->is_null())
        return true;
    if (!value->is_number_integer() || (value->is_number_unsigned()
            && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        return false;
    const auto n = value->get<std::int64_t>();
    if (n < 0)
        return false;
    count = n;
    return true;
}

} // namespace

bool codexAdvertisesGoals(const Json &initializeResult)
{
    const Json *flag = member(objectAt(initializeResult, "capabilities"), "threadGoals");
    return flag && flag->is_boolean() && flag->get<bool>();
}

std::optional<std::optional<codex_goal::Goal>> codexGoalOf(const Json &result)
{
    const Json *goal = result.is_object() ? member(result, "goal") : nullptr;
    if (!goal)
        return std::nullopt;
    if (goal->is_null())
        return std::optional<codex_goal::Goal>();
    if (!goal->is_object())
        return std::nullopt;
    auto objective = boundedText(*goal, "objective", kGoalObjectiveBytes);
    auto status = boundedText(*goal, "status", kGoalWordBytes);
    auto version = boundedText(*goal, "version", kGoalWordBytes);
    if (!objective || !status || status->empty() || !version || version->empty())
        return std::nullopt;
    codex_goal::Goal read{.objective = std::move(*objective), .status = std::move(*status), .tokenBudget = {},
                          .tokensUsed = {}, .timeUsedSeconds = {}, .version = std::move(*version)};
    if (!countAt(*goal, "tokenBudget", read.tokenBudget) || !countAt(*goal, "tokensUsed", read.tokensUsed)
        || !countAt(*goal, "timeUsedSeconds", read.timeUsedSeconds))
        return std::nullopt;
    return std::optional<codex_goal::Goal>(std::move(read));
}

} // namespace quillmere::agents
