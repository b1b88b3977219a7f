// The scripted model the real-agent tests talk to, without the agents: it
// follows a script by the tool results a conversation holds (so the agents'
// timing and retries change nothing), and refuses what is past its bounds.

#include "tests/support/ScriptedModelServer.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace quillmere::test {
namespace {

// What comes back for `raw` on one connection, until the server closes it
// or `answers` whole answers have arrived.
std::string talk(const ScriptedModelServer &server, const std::string &raw, int answers = 1)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(std::stoi(server.url().substr(server.url().rfind(':') + 1))));
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(raw.data(), qint64(raw.size()));
    std::string got;
    const auto whole = [&] {
        int seen = 0;
        for (std::size_t at = got.find("\r\n\r\n"); at != std::string::npos; at = got.find("\r\n\r\n", at + 4)) {
            const std::size_t length = got.rfind("Content-Length: ", at);
            if (length == std::string::npos)
                break;
            const std::size_t size = std::stoul(got.substr(length + 16));
            if (got.size() < at + 4 + size)
                break;
            ++seen;
            at += size;
        }
        return seen >= answers;
    };
    while (!whole() && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000)))
        got += socket.readAll().toStdString();
    return got;
}

std::string post(const std::string &target, const std::string &body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size())
           + "\r\n\r\n" + body;
}

TEST(ScriptedModel, RequestsPastItsBoundsAreRefusedAndTheConnectionClosed)
{
    const struct
    {
        const char *what;
        std::string raw;
        const char *status;
    } cases[] = {
        {"a head that never ends", "POST /v1/messages HTTP/1.1\r\nX: " + std::string(70'000, 'a'), "431"},
        {"a body past 16 MiB", "POST /v1/messages HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", "413"},
        {"a length that is no number", "POST /v1/messages HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400"},
        {"a chunked body", "POST /v1/messages HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "411"},
        {"a compressed body", "POST /v1/messages HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 1\r\n\r\nx",
         "411"},
        {"no request line", "hello\r\n\r\n", "400"},
    };
    ScriptedModelServer server(ModelWire::messages);
    int refused = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = talk(server, c.raw);
        EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
        EXPECT_EQ(server.refused(), ++refused);
    }
    EXPECT_TRUE(server.requests().empty()) << "nothing refused is kept";
}

TEST(ScriptedModel, EachWireAnswersTheStepForTheToolResultsSoFar)
{
    const std::vector<ModelStep> steps{{ModelStep::Kind::writeFile, "a.txt", "one\ntwo\n"},
                                       {ModelStep::Kind::runCommand, "", "cat a.txt"},
                                       {ModelStep::Kind::say, "", "Done."}};
    const struct
    {
        ModelWire wire;
        std::string target;
        std::string body;
        std::vector<std::string> expected; // in the answer
    } cases[] = {
        {ModelWire::messages,
         "/v1/messages?beta=true",
         R"({"model": "m", "stream": true, "tools": [{"name": "Write"}], "messages": [{"role": "user", "content": "S1"}]})",
         {"event: message_start", R"("name":"Write")", R"(input_json_delta)", R"(\"file_path\":\"a.txt\")",
          R"("stop_reason":"tool_use")"}},
        {ModelWire::messages,
         "/v1/messages",
         R"({"model": "m", "tools": [{}], "messages": [{"content": "S1"}, {"content": [{"type": "tool_result"}]}]})",
         {R"("name":"Bash")", R"("command":"cat a.txt")"}},
        // A retry of the same conversation gets the same step; one without
        // tools (a side request) gets a plain answer.
        {ModelWire::messages,
         "/v1/messages",
         R"({"tools": [{}], "messages": [{"content": "S1"}, {"content": [{"type": "tool_result"}]}]})",
         {R"("name":"Bash")"}},
        {ModelWire::messages, "/v1/messages", R"({"messages": [{"content": "S1"}]})", {R"("text":"OK")"}},
        {ModelWire::responses,
         "/v1/responses",
         R"({"tools": [{}], "input": [{"type": "message", "content": "S1"}]})",
         {"event: response.created", R"("type":"custom_tool_call")",
          R"("input":"*** Begin Patch\n*** Add File: a.txt\n+one\n+two\n*** End Patch\n")", "response.completed"}},
        {ModelWire::responses,
         "/v1/responses",
         R"({"tools": [{}], "input": [{"content": "S1"}, {"type": "custom_tool_call_output"}]})",
         {R"("name":"exec_command")", R"(require_escalated)"}},
        {ModelWire::responses,
         "/v1/responses",
         R"({"tools": [{}], "input": [{"content": "S1"}, {"type": "custom_tool_call_output"}, {"type": "function_call_output"}]})",
         {"response.output_text.delta", R"("text":"Done.")"}},
        {ModelWire::gemini,
         "/v1beta/models/g:generateContent",
         R"({"contents": [{"parts": [{"text": "S1"}]}], "generationConfig": {"responseJsonSchema": {"properties": {"complexity_score": {}}}}})",
         {R"(\"complexity_score\": 10)"}},
        {ModelWire::gemini,
         "/v1beta/models/g:streamGenerateContent?alt=sse",
         R"({"tools": [{"functionDeclarations": []}], "contents": [{"parts": [{"text": "S1"}]}, {"parts": [{"functionResponse": {}}]}]})",
         {"data: ", R"("name":"run_shell_command")", R"("command":"cat a.txt")"}},
        // Past the script's end, its last step again.
        {ModelWire::gemini,
         "/v1beta/models/g:generateContent",
         R"({"tools": [{}], "contents": [{"parts": [{"text": "S1"}, {"functionResponse": {}}, {"functionResponse": {}}, {"functionResponse": {}}]}]})",
         {R"("text":"Done.")"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        ScriptedModelServer server(c.wire);
        server.add({"S1", steps});
        const std::string answer = talk(server, post(c.target, c.body));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        for (const auto &part : c.expected)
            EXPECT_NE(answer.find(part), std::string::npos) << part << " in " << answer;
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, c.target);
        EXPECT_EQ(server.requests()[0].header("host"), "127.0.0.1");
    }
}

// A tool the agent is offered from elsewhere (an MCP server's), called by the
// name the agent gave it: Codex's within its namespace.
TEST(ScriptedModel, AScriptedToolCallUsesTheNameTheAgentOffers)
{
    const struct
    {
        ModelWire wire;
        const char *target;
        const char *tool;
        std::vector<std::string> expected;
    } cases[] = {
        {ModelWire::messages,
         "/v1/messages",
         "mcp__quillmere__add_comment",
         {R"("name":"mcp__quillmere__add_comment")", R"("input":{"task":"t1"})"}},
        {ModelWire::responses,
         "/v1/responses",
         "mcp__quillmere__add_comment",
         {R"("type":"function_call")", R"("namespace":"mcp__quillmere")", R"("name":"add_comment")",
          R"("arguments":"{\"task\":\"t1\"}")"}},
        {ModelWire::gemini,
         "/v1beta/models/g:generateContent",
         "mcp_quillmere_add_comment",
         {R"("name":"mcp_quillmere_add_comment")", R"("args":{"task":"t1"})"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        ScriptedModelServer server(c.wire);
        server.add({"S1", {{ModelStep::Kind::callTool, c.tool, R"({"task":"t1"})"}}});
        const std::string body = c.wire == ModelWire::gemini
                                     ? R"({"tools": [{}], "contents": [{"parts": [{"text": "S1"}]}]})"
                                 : c.wire == ModelWire::messages ? R"({"tools": [{}], "messages": [{"content": "S1"}]})"
                                                                 : R"({"tools": [{}], "input": [{"content": "S1"}]})";
        const std::string answer = talk(server, post(c.target, body));
        for (const auto &part : c.expected)
            EXPECT_NE(answer.find(part), std::string::npos) << part << " in " << answer;
    }
}

// Codex offers tools in `tools` and, in its code mode, in an
// "additional_tools" input item, namespaced and nested inside "exec".
TEST(ScriptedModel, OfferedToolsAreReadWhereverTheWirePutsThem)
{
    const struct
    {
        ModelWire wire;
        const char *body;
        std::vector<std::string> expected;
    } cases[] = {
        {ModelWire::responses,
         R"({"tools": [{"type": "function", "name": "list_mcp_resources"},
                       {"type": "namespace", "name": "mcp__quillmere", "tools": [{"type": "function", "name": "add_comment"}]}],
             "input": [{"type": "message", "content": "Hi"},
                       {"type": "additional_tools", "tools": [
                           {"type": "namespace", "name": "functions", "tools": [
                               {"type": "custom", "name": "exec", "description": "Run code.\n### `apply_patch`\nEdits.\n### `exec_command`\n"}]},
                           {"type": "namespace", "name": "collaboration", "tools": [{"type": "function", "name": "spawn_agent"}]}]}]})",
         {"list_mcp_resources", "mcp__quillmere__add_comment", "functions__exec", "functions__exec.apply_patch",
          "functions__exec.exec_command", "collaboration__spawn_agent"}},
        {ModelWire::responses, R"({"tools": [], "input": [{"type": "message"}]})", {}},
        {ModelWire::messages,
         R"({"tools": [{"name": "mcp__quillmere__get_task"}, {"type": "web_search_20250305", "name": "web_search"}]})",
         {"mcp__quillmere__get_task", "web_search"}},
        {ModelWire::gemini,
         R"({"tools": [{"functionDeclarations": [{"name": "mcp_quillmere_get_task"}]}, {"googleSearch": {}}]})",
         {"mcp_quillmere_get_task"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        HttpRequest request{.method = "POST", .target = "/", .headers = {}, .body = c.body};
        EXPECT_EQ(offeredTools(c.wire, request), c.expected);
    }
}

TEST(ScriptedModel, RequestsOnOneConnectionAreAnsweredInTurnAndOthersAreNotFound)
{
    ScriptedModelServer server(ModelWire::responses);
    const std::string twice = post("/v1/responses", "{}") + post("/v1/models", "");
    const std::string answers = talk(server, twice, 2);
    EXPECT_TRUE(answers.starts_with("HTTP/1.1 200")) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 404", 1), std::string::npos) << answers;
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(isModelCall(ModelWire::responses, server.requests()[1]));
}

} // namespace
} // namespace quillmere::test
