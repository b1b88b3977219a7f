#pragma once

// Pieces of the scenarios the fake agent plays, in each agent's own protocol.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillmere::workspace::test {

// The opening every Claude scenario shares: the initialize request answered,
// the prompt taken, the session started.
inline std::vector<nlohmann::json> claudeOpening(const std::string &session = "sess-1")
{
    return {
        {{"expect", {{"type", "control_request"}, {"request", {{"subtype", "initialize"}}}}},
         {"capture", {{"init", "/request_id"}}}},
        {{"expect", {{"type", "user"}}}, {"capture", {{"uuid", "/uuid"}}}},
        {{"out",
          {{"type", "control_response"},
           {"response",
            {{"subtype", "success"}, {"request_id", "{{init}}"}, {"response", nlohmann::json::object()}}}}}},
        {{"out", {{"type", "command_lifecycle"}, {"command_uuid", "{{uuid}}"}, {"state", "started"}}}},
        {{"out", {{"type", "system"}, {"subtype", "init"}, {"session_id", session}}}},
    };
}

inline nlohmann::json claudeReply(const std::string &id, const std::string &text)
{
    return {{"out",
             {{"type", "assistant"},
              {"message", {{"id", id}, {"model", "claude"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}};
}

inline nlohmann::json claudeResult(const std::string &text, bool error = false)
{
    return {{"out",
             {{"type", "result"},
              {"subtype", error ? "error" : "success"},
              {"is_error", error},
              {"result", text},
              {"total_cost_usd", 0.01},
              {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}}}};
}

// A step the fake agent takes: write `line`, or wait for a line matching `pattern`.
inline nlohmann::json say(nlohmann::json line)
{
    return {{"out", std::move(line)}};
}

inline nlohmann::json expect(nlohmann::json pattern, nlohmann::json capture = nullptr)
{
    nlohmann::json step{{"expect", std::move(pattern)}};
    if (!capture.is_null())
        step["capture"] = std::move(capture);
    return step;
}

// Like expect(), but the line may carry nothing the pattern does not name.
inline nlohmann::json expectExactly(nlohmann::json line, nlohmann::json capture = nullptr)
{
    nlohmann::json step = expect(std::move(line), std::move(capture));
    step["exact"] = true;
    return step;
}

// Codex's app-server handshake through to a turn that has started.
inline std::vector<nlohmann::json> codexOpening(const std::string &thread = "thr-1", const std::string &turn = "turn-1")
{
    using Json = nlohmann::json;
    return {
        expect({{"method", "initialize"}}, {{"i", "/id"}}),
        say({{"id", "{{i}}"}, {"result", Json::object()}}),
        expect({{"method", "initialized"}}),
        expect({{"method", "account/read"}}, {{"a", "/id"}}),
        expect({{"method", "thread/start"}}, {{"t", "/id"}}),
        expect({{"method", "model/list"}}, {{"m", "/id"}}),
        say({{"id", "{{a}}"}, {"result", {{"account", {{"type", "chatgpt"}}}, {"requiresOpenaiAuth", true}}}}),
        say({{"id", "{{t}}"}, {"result", {{"thread", {{"id", thread}}}}}}),
        say({{"id", "{{m}}"}, {"result", {{"data", Json::array()}}}}),
        expect({{"method", "turn/start"}}, {{"s", "/id"}}),
        say({{"id", "{{s}}"}, {"result", {{"turn", {{"id", turn}, {"status", "inProgress"}}}}}}),
        say({{"method", "turn/started"}, {"params", {{"turn", {{"id", turn}}}}}}),
    };
}

// The Agent Client Protocol's handshake through to a prompt in progress; its
// request id is captured as "p".
inline std::vector<nlohmann::json> geminiOpening(const std::string &session = "sess-g")
{
    return {
        expect({{"method", "initialize"}}, {{"i", "/id"}}),
        say({{"jsonrpc", "2.0"}, {"id", "{{i}}"}, {"result", {{"protocolVersion", 1}}}}),
        expect({{"method", "session/new"}}, {{"s", "/id"}}),
        say({{"jsonrpc", "2.0"}, {"id", "{{s}}"}, {"result", {{"sessionId", session}}}}),
        expect({{"method", "session/prompt"}}, {{"p", "/id"}}),
    };
}

inline nlohmann::json geminiChunk(const std::string &session, const std::string &text)
{
    return say(
        {{"jsonrpc", "2.0"},
         {"method", "session/update"},
         {"params",
          {{"sessionId", session},
           {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}}}});
}

inline std::vector<nlohmann::json> then(std::vector<nlohmann::json> steps, std::initializer_list<nlohmann::json> more)
{
    steps.insert(steps.end(), more);
    return steps;
}

// Claude asks to run `npm test` (allowed with its input word for word), then
// asks which database (SQLite is chosen), then answers and waits.
inline std::vector<nlohmann::json> claudeApprovalThenQuestion()
{
    using Json = nlohmann::json;
    const Json questions = {
        {{"question", "Which database?"},
         {"header", "DB"},
         {"multiSelect", false},
         {"options",
          {{{"label", "SQLite"}, {"description", "file"}}, {{"label", "Postgres"}, {"description", "server"}}}}}};
    const Json askToRun = {{"type", "control_request"},
                           {"request_id", "req-7"},
                           {"request",
                            {{"subtype", "can_use_tool"},
                             {"tool_name", "Bash"},
                             {"input", {{"command", "npm test"}}},
                             {"tool_use_id", "toolu-1"}}}};
    const Json allowed = {{"type", "control_response"},
                          {"response",
                           {{"request_id", "req-7"},
                            {"response", {{"behavior", "allow"}, {"updatedInput", {{"command", "npm test"}}}}}}}};
    const Json askQuestion = {
        {"type", "control_request"},
        {"request_id", "req-8"},
        {"request",
         {{"subtype", "can_use_tool"}, {"tool_name", "AskUserQuestion"}, {"input", {{"questions", questions}}}}}};
    const Json chosen = {{"Which database?", "SQLite"}};
    const Json answered = {
        {"type", "control_response"},
        {"response",
         {{"request_id", "req-8"},
          {"response", {{"behavior", "allow"}, {"updatedInput", {{"questions", questions}, {"answers", chosen}}}}}}}};
    return then(claudeOpening(), {say(askToRun), expect(allowed), say(askQuestion), expect(answered),
                                  claudeReply("msg-1", "Tests pass on SQLite."), claudeResult("Tests pass on SQLite."),
                                  {{"waitEof", true}}});
}

// A council seat's one-shot answer: echoes the prompt it read and the folder
// it ran in, with the usage its CLI reports.
inline std::vector<nlohmann::json> echoing(const std::string &persona)
{
    std::vector<nlohmann::json> steps{{{"readAll", "prompt"}}, {{"describeCwd", "cwd"}}};
    const std::string text = "cwd={{cwd}}\n{{prompt}}";
    if (persona == "claude")
        steps.push_back({{"out",
                          {{"type", "result"},
                           {"is_error", false},
                           {"result", text},
                           {"total_cost_usd", 0.01},
                           {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}}});
    else if (persona == "codex")
        steps.insert(steps.end(),
                     {{{"out", {{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", text}}}}}},
                      {{"out", {{"type", "turn.completed"}, {"usage", {{"input_tokens", 7}, {"output_tokens", 2}}}}}}});
    else
        steps.push_back({{"out",
                          {{"response", text},
                           {"stats", {{"models", {{"pro", {{"tokens", {{"prompt", 5}, {"candidates", 1}}}}}}}}}}}});
    return steps;
}

} // namespace quillmere::workspace::test
